/*
 * Builds the load worker's step, which reads and evaluates every sheet of a loaded document, and
 * catches that result up when sheets were appended after the load. The prepared workbook records
 * the heads it was read at, and refresh compares those heads before taking its sheets.
 * prepare_added_sheets moves the heads forward after reading the new sheets, and drops the whole
 * result when the currency changed.
 */
#include "app/workbook/workbook_model.h"

#include <memory>
#include <utility>

#include "app/workbook/derived_sheets.h"
#include "app/workbook/locale.h"
#include "doc/layout.h"
#include "doc/persistence_state.h"
#include "doc/settings.h"
#include "formula/evaluator.h"

namespace sheets::app {

WorkbookModel::WorkbookModel() : persistence(std::make_unique<doc::PersistenceState>()) {}
WorkbookModel::~WorkbookModel() = default;
WorkbookModel::WorkbookModel(WorkbookModel&&) noexcept = default;
WorkbookModel& WorkbookModel::operator=(WorkbookModel&&) noexcept = default;

doc::PrepareWorkbook prepare_loaded_workbook(const actions::Locale& suite_locale,
                                             std::optional<grid::WidthMeasure> measure) {
  // The locale and measure are captured by value, so the step can run on the worker after the
  // caller's arguments are gone.
  return [suite_locale, measure = std::move(measure)](crdt::Document& doc) {
    auto prepared = std::make_shared<doc::PreparedWorkbook>();
    prepared->heads = doc.heads();
    const model::Currency currency = workbook_currency(doc::read_doc_settings(doc), suite_locale);
    // Every sheet measured, not only the one opening shows, so that switching to one measures nothing either.
    prepared->sheets = read_derived_sheets(doc, currency, formula::EvalClock::now(), measure);
    return prepared;
  };
}

void prepare_added_sheets(std::shared_ptr<doc::PreparedWorkbook>& prepared, crdt::Document& doc,
                          const actions::Locale& suite_locale, const std::optional<grid::WidthMeasure>& measure) {
  if (!prepared || !prepared->sheets) return;
  DerivedSheets& derived = *prepared->sheets;
  if (workbook_currency(doc::read_doc_settings(doc), suite_locale) != derived.currency) {
    prepared = nullptr;
    return;
  }
  const formula::EvalClock::time_point now = formula::EvalClock::now();
  const std::uint64_t count = doc::sheet_count_if_present(doc);
  // Starts at the number of sheets already prepared, so only sheets appended behind them are read.
  // When count is not above that number, nothing is read.
  for (std::uint64_t index = derived.sheets.size(); index < count; ++index) {
    derived.sheets.push_back(std::make_shared<DerivedSheet>(read_derived_sheet(doc, index, derived.currency, now, measure)));
  }
  prepared->heads = doc.heads();
}

}  // namespace sheets::app
