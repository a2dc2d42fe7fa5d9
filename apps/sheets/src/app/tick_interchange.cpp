/*
 * Defines the interchange steps of the tick with the application and the document as parameters,
 * casting both to void so neither is read.
 */
#include "app/sheets_app.h"
#include "app/tick.h"

namespace sheets::app {

void start_pending_request(SheetsApp& app, crdt::Document& doc) { (void)app, (void)doc; }

void poll_file_chooser(SheetsApp& app, crdt::Document& doc) { (void)app, (void)doc; }

void poll_interchange_worker(SheetsApp& app, crdt::Document& doc) { (void)app, (void)doc; }

void complete_commit_request(SheetsApp& app, crdt::Document& doc) { (void)app, (void)doc; }

}  // namespace sheets::app
