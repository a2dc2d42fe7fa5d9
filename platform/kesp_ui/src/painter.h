// Replays a scene with QPainter: shared by the window and the off-screen renderer. Private to the toolkit.
#pragma once

#include <QPainter>

#include "kesp_ui/scene.h"

namespace kesp_ui::qt {

// Paints `scene` onto `painter`, whose device is `width` x `height` logical pixels at `device_pixel_ratio`.
// Commands with non-finite numbers are skipped; layers left open are closed.
void replay(QPainter& painter, const Scene& scene, int width, int height, double device_pixel_ratio);

}  // namespace kesp_ui::qt
