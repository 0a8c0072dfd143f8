#include "host/geometry.h"

#include <algorithm>
#include <cmath>

namespace host {

Rect PictureRect(int width, int height) {
    Rect r;
    if (width <= 0 || height <= 0) return r;
    // 4:3 in whole pixels: the wider-than-4:3 window gets bars at the sides.
    if (static_cast<int64_t>(width) * 3 >= static_cast<int64_t>(height) * 4) {
        r.h = height;
        r.w = static_cast<int>(static_cast<int64_t>(height) * 4 / 3);
    } else {
        r.w = width;
        r.h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

Prescale PrescaleFor(const Rect& picture) {
    Prescale p;
    p.kx = std::max(1, (picture.w + kScreenWidth - 1) / kScreenWidth);
    p.ky = std::max(1, (picture.h + kScreenHeight - 1) / kScreenHeight);
    return p;
}

void WindowToScreen(int wx, int wy, int windowW, int windowH, const MouseDriver& range, int16_t& x, int16_t& y) {
    Rect r = PictureRect(windowW, windowH);
    int px = 0, py = 0;
    if (r.w > 0 && r.h > 0) {
        // The pixel whose cell holds the position's centre.
        px = static_cast<int>(std::floor((wx - r.x + 0.5) * kScreenWidth / r.w));
        py = static_cast<int>(std::floor((wy - r.y + 0.5) * kScreenHeight / r.h));
    }
    // Written out rather than std::clamp: a range set upside down must not
    // be undefined behaviour.
    px = std::max(std::min(px, static_cast<int>(range.maxX)), static_cast<int>(range.minX));
    py = std::max(std::min(py, static_cast<int>(range.maxY)), static_cast<int>(range.minY));
    x = static_cast<int16_t>(px);
    y = static_cast<int16_t>(py);
}

void InitialWindowSize(int desktopW, int desktopH, int& w, int& h) {
    w = 1280;
    h = 960;
    if (desktopW <= 0 || desktopH <= 0 || (desktopW >= w && desktopH >= h)) return;
    Rect r = PictureRect(desktopW, desktopH);
    w = std::max(r.w, kScreenWidth);
    h = std::max(r.h, kScreenHeight * 6 / 5);
}

}  // namespace host
