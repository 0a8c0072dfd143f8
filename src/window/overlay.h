// The window's messages drawn over the scaled picture (never into the game's
// frame): boxes of text in the game's own 8 x 8 font, enlarged to suit the
// picture's size.
#pragma once

#include <cstdint>
#include <vector>

#include "window/window_state.h"

namespace host {

// How many output pixels one font pixel takes in a picture h pixels high.
int OverlayScale(int h);

// Draws the boxes over w x h pixels of 0xAARRGGBB (pitch in pixels). The
// boxes are opaque, so the same drawing works over the picture itself and
// over a transparent layer laid on it.
void DrawOverlay(uint32_t* pixels, int pitch, int w, int h, const std::vector<WindowControls::Box>& boxes);

// Colours of the boxes, for tests.
constexpr uint32_t kOverlayBack = 0xFF141C34;
constexpr uint32_t kOverlayEdge = 0xFF9AA8D0;
constexpr uint32_t kOverlayHeading = 0xFFFFE070;
constexpr uint32_t kOverlayText = 0xFFF0F0F0;

}  // namespace host
