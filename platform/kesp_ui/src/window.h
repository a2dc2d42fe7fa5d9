// A real window driving an application object until it is closed. Private to the toolkit.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "kesp_ui/app_object.h"
#include "kesp_ui/state.h"

namespace kesp_ui::qt {

// Shows a window of `width` x `height` titled `title` and runs the event loop until the window is
// closed (by the user or by the object through `FrameCtx::request_close`). Fails only when no window
// can be opened.
tl::expected<void, std::string> run_window(AppObject& object, State& state, const std::string& title,
                                           std::uint32_t width, std::uint32_t height);

}  // namespace kesp_ui::qt
