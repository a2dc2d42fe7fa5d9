// The application object's own flags: whether the load has started or runs, whether motion is reduced,
// and whether the next frame must be drawn.
#pragma once

namespace sheets::app {

struct AppFlags {
  bool load_started = false;
  bool loading = false;
  bool reduced_motion = false;
  // True at start so that the first frame draws.
  bool chrome_dirty = true;
};

}  // namespace sheets::app
