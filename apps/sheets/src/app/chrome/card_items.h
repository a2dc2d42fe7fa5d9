// What a press on a chart or comment card can do, the buttons that carry those actions and where the
// cards stand. The card layout rebuilds them for every frame; a press finds the button under it.
//
//   CardButton{{964, 112, 1020, 140}, card::EditChart{"c1"}}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <kesp_ui/geometry.h>

namespace sheets::app {

namespace card {

// Select the cell (the first cell of a chart's source range or of a comment's anchor).
struct OpenRange {
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  friend bool operator==(const OpenRange&, const OpenRange&) = default;
};
struct EditChart {
  std::string chart_id;
  friend bool operator==(const EditChart&, const EditChart&) = default;
};
struct DeleteChart {
  std::string chart_id;
  friend bool operator==(const DeleteChart&, const DeleteChart&) = default;
};
struct Reply {
  std::string comment_id;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct EditComment {
  std::string comment_id;
  friend bool operator==(const EditComment&, const EditComment&) = default;
};
// `resolved` is the new value.
struct SetResolved {
  std::string comment_id;
  bool resolved = false;
  friend bool operator==(const SetResolved&, const SetResolved&) = default;
};
struct DeleteComment {
  std::string comment_id;
  friend bool operator==(const DeleteComment&, const DeleteComment&) = default;
};

}  // namespace card

using CardAction = std::variant<card::OpenRange, card::EditChart, card::DeleteChart, card::Reply, card::EditComment,
                                card::SetResolved, card::DeleteComment>;

struct CardButton {
  kesp_ui::Rect rect;
  CardAction action;
  friend bool operator==(const CardButton&, const CardButton&) = default;
};

// Where the cards stand: one rectangle per chart card shown (the sheet's first charts, in order) and the
// comment card's, if shown.
struct CardPlaces {
  std::vector<kesp_ui::Rect> charts;
  std::optional<kesp_ui::Rect> comment;
};

}  // namespace sheets::app
