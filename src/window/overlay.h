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

// A box's size in a picture w x h pixels large, and the scale of its font.
struct BoxSize {
    int w = 0, h = 0, scale = 1;
};
BoxSize MeasureBox(const WindowControls::Box& box, int w, int h);
// Where the box's top stands in a picture h pixels high.
int BoxTop(const WindowControls::Box& box, const BoxSize& size, int h);

// The row of the 320 x 200 frame where a box `rows` rows high and `columns`
// wide (centred) hides the least: where the fewest pixels under it stand out
// from their left or upper neighbour (text, fields, buttons, frames and
// tanks do; sky, ground and plain panels little). colours is the colour
// table (6-bit RGB). Rows marked in `taken` (200 of them, or empty) are
// avoided as far as they can be; of equal places the highest wins.
int LeastHiddenRow(const uint8_t* frame, const uint8_t* colours, int rows, int columns, const std::vector<bool>& taken);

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
