// The toolkit's shared state for one window: the workbook document, first and owned here, so that it
// outlives nothing it should not and every operation that touches it receives it explicitly.
//
//   kesp_ui::State state;                       // a fresh, empty document
//   app.tick(state, frame);                     // operations read and change state.document
#pragma once

#include <crdt/document.h>

namespace kesp_ui {

struct State {
  crdt::Document document;

  State() = default;
  explicit State(crdt::Document doc) : document(std::move(doc)) {}
  State(State&&) noexcept = default;
  State& operator=(State&&) noexcept = default;
};

}  // namespace kesp_ui
