#include "doc/early_edits.h"

#include <utility>

#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "model/numeric.h"

namespace sheets::doc {
namespace {

// The early document's settings over the saved ones; whether any was set early.
bool carry_settings(const DocSettings& early, DocSettings& saved) {
  bool carried = false;
  auto take = [&carried](const auto& from, auto& into) {
    if (!from) return;
    into = from;
    carried = true;
  };
  take(early.time_format, saved.time_format);
  take(early.date_format, saved.date_format);
  take(early.currency, saved.currency);
  return carried;
}

std::string carried_name(crdt::Document& early, std::uint64_t index) {
  std::optional<crdt::ObjId> sheet = sheet_object(early, index);
  std::optional<std::string> name = sheet ? get_text(early, *sheet, keys::kName) : std::nullopt;
  if (!name || model::trim_white_space(*name).empty()) return std::string(kBlankCarriedSheetName);
  return std::move(*name);
}

}  // namespace

crdt::Result<CarriedEdits> carry_early_edits(crdt::Document& early, crdt::Document& saved,
                                             const std::function<std::string()>& fresh_identity) {
  // Dropped uncommitted on a refusal, which leaves the saved document as it was read.
  crdt::Transaction change(saved);
  CarriedEdits carried;

  DocSettings settings = read_doc_settings(saved);
  if (carry_settings(read_doc_settings(early), settings)) {
    if (auto done = write_doc_settings(saved, settings); !done) return tl::make_unexpected(done.error());
    carried.settings = true;
  }

  const std::uint64_t count = sheet_count_if_present(early);
  for (std::uint64_t index = 0; index < count; ++index) {
    std::string identity = sheet_resource_id(early, index).value_or(std::string());
    // A peer may have chosen, for a sheet it added early, the identity of a saved sheet.
    if (identity.empty() || find_sheet_index(saved, identity)) identity = fresh_identity();
    auto copy = append_sheet_copy(saved, early, index, carried_name(early, index), identity);
    if (!copy) return tl::make_unexpected(copy.error());
    carried.sheets.push_back(*copy);
  }
  change.commit();
  return carried;
}

}  // namespace sheets::doc
