// Where the 320 x 200 picture sits in a window of any size: shown at the 4:3
// shape of the monitors it was made for (pixels 1.2 times taller than wide),
// as large as fits, centred, with black bars; and the way back from a window
// position to a screen pixel.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace host {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The picture's place in an area of width x height (output pixels).
Rect PictureRect(int width, int height);

// Integer factors for the nearest-neighbour stage: the smallest multiples of
// 320 x 200 that cover the picture, so the final linear stage only shrinks a
// little and blurs no more than one output pixel at each edge.
struct Prescale {
    int kx = 1, ky = 1;
};
Prescale PrescaleFor(const Rect& picture);

// The screen pixel under window position (wx, wy) of a window whose area is
// windowW x windowH, clamped to the range the game set for the mouse.
void WindowToScreen(int wx, int wy, int windowW, int windowH, const MouseDriver& range, int16_t& x, int16_t& y);

// The largest 4:3 window that fits the usable desktop, but no larger than
// 1280 x 960.
void InitialWindowSize(int desktopW, int desktopH, int& w, int& h);

}  // namespace host
