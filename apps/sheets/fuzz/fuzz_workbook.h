// Shared pieces of the fuzz programs: the sample workbook under a fixed actor (so its sheet identities,
// which the seed corpora name, are the same in every run), and a read of a workbook document through
// every reader the window uses after a load or an action.
#pragma once

#include <cstdint>
#include <string>

#include <crdt/document.h>

#include "actions/action_json.h"
#include "actions/apply.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sample_workbook.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "model/locale_enums.h"

namespace sheets::fuzzing {

// Identities in the sample workbook below, which the seeds of the action fuzzer name.
inline constexpr std::string_view kFirstSheet = "3@01010101010101010101010101010101";
inline constexpr std::string_view kChart = "6f1c8a52-3d4e-4b7a-9c1d-2e3f4a5b6c7d";
inline constexpr std::string_view kComment = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The sample workbook written by the actor 01 01 ... 01, with a chart and a comment thread on its first
// sheet, so that the identities above are the same in every run.
inline crdt::Document sample_workbook() {
  crdt::ActorId actor;
  actor.bytes.fill(1);
  crdt::Document doc(actor);
  doc::write_sample_workbook(doc);
  doc.commit();
  const std::string sheet(kFirstSheet);
  const std::string chart(kChart);
  const std::string comment(kComment);
  const std::string writes[] = {
      R"({"PutChart":{"sheet":0,"sheet_id":")" + sheet + R"(","chart_id":")" + chart +
          R"(","title":"Totals","kind":"column","c0":1,"r0":1,"c1":4,"r1":5}})",
      R"({"PutComment":{"sheet":0,"sheet_id":")" + sheet + R"(","comment_id":")" + comment +
          R"(","c0":0,"r0":0,"c1":1,"r1":1,"author":"Ann","body":"Check"}})",
      R"({"ReplyComment":{"sheet":0,"sheet_id":")" + sheet + R"(","comment_id":")" + comment +
          R"(","reply_id":"1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e","author":"Bob","body":"Done"}})",
  };
  for (const std::string& write : writes) {
    const auto action = actions::decode_sheets_action(write);
    if (!action || !actions::apply_sheets_action(doc, *action)) __builtin_trap();
  }
  return doc;
}

// Reads everything a window reads; evaluates sheets small enough to keep the run fast.
inline void read_workbook(crdt::Document& doc) {
  (void)doc::sheet_names(doc);
  (void)doc::sheet_colors(doc);
  (void)doc::active_sheet_index(doc);
  const doc::DocSettings settings = doc::read_doc_settings(doc);
  const model::Currency currency = settings.currency.value_or(model::Currency::USD);
  const std::uint64_t count = doc::sheet_count(doc);
  for (std::uint64_t sheet = 0; sheet < count && sheet < 64; ++sheet) {
    (void)doc::sheet_resource_id(doc, sheet);
    const doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, sheet, currency);
    (void)doc::read_sheet_charts(doc, sheet);
    (void)doc::read_sheet_comments(doc, sheet);
    if (snapshot.inputs.size() <= 256) {
      (void)formula::evaluate_sheet(snapshot.inputs, formula::EvalClock::time_point{});
    }
    for (const auto& [ref, raw] : snapshot.inputs) {
      (void)doc::read_cell(doc, sheet, ref, currency);
      break;
    }
  }
}

}  // namespace sheets::fuzzing
