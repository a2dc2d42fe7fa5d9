// A real window driving an application object until it is closed. Private to the toolkit.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "kesp_ui/app.h"
#include "kesp_ui/app_object.h"
#include "kesp_ui/state.h"

namespace kesp_ui::qt {

struct WindowOptions {
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double text_scale = 1.0;
};

// Shows a window and runs the event loop until the window is closed: by the user, by the object
// through `FrameCtx::request_close`, or by SIGTERM or SIGINT, which close it the same way (the loop
// ends normally, so the launcher's last `close` still runs). Fails only when no window can be opened.
tl::expected<void, std::string> run_window(app::App& app, AppObject& object, State& state,
                                           const WindowOptions& options);

}  // namespace kesp_ui::qt
