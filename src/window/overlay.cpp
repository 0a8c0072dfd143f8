/*
 * Draws the window's text boxes into a 32-bit pixel buffer. DrawOverlay sizes each box from its
 * longest line and its line count, lowers the font scale until the box fits, paints a framed
 * background with Fill and then each line with Text, which stamps every set font cell as an s x s
 * square. Fill clips every rectangle to the buffer, so a box larger than the picture is cut off at
 * the edge.
 */
#include "window/overlay.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "data/fonts.h"

namespace host {

// Example: h = 1080 gives 2, while h = 300 gives 0, which is raised to 1.
int OverlayScale(int h) { return std::max(1, h / 400); }

namespace {

void Fill(uint32_t* px, int pitch, int w, int h, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y)
        std::fill(px + static_cast<std::ptrdiff_t>(y) * pitch + x0, px + static_cast<std::ptrdiff_t>(y) * pitch + x1,
                  colour);
}

void Text(uint32_t* px, int pitch, int w, int h, int x, int y, int s, const std::string& text, uint32_t colour) {
    const int fw = LargeFont[0], fh = LargeFont[1];
    for (char ch : text) {
        const int c = static_cast<unsigned char>(ch);
        // The font table holds width and height first, then for each character code an advance
        // byte followed by width x height cells; only nonzero cells are drawn.
        const uint8_t* glyph = LargeFont + 2 + c * (fw * fh + 1);
        for (int r = 0; r < fh; ++r)
            for (int k = 0; k < fw; ++k)
                if (glyph[1 + r * fw + k])
                    Fill(px, pitch, w, h, x + k * s, y + r * s, x + (k + 1) * s, y + (r + 1) * s, colour);
        x += glyph[0] * s;
    }
}

}  // namespace

void DrawOverlay(uint32_t* px, int pitch, int w, int h, const std::vector<WindowControls::Box>& boxes) {
    const int fw = LargeFont[0], fh = LargeFont[1];
    for (const WindowControls::Box& box : boxes) {
        if (box.lines.empty()) continue;
        size_t widest = 0;
        for (const std::string& line : box.lines) widest = std::max(widest, line.size());
        // As large as suits the picture, smaller where the box would not fit.
        int s = OverlayScale(h);
        // With an 8 x 8 font, 20 characters and 3 lines at s = 2: width 20*8*2 + 24 = 344, height
        // 3*10*2 + 20 = 80.
        auto boxW = [&](int k) { return static_cast<int>(widest) * fw * k + 12 * k; };
        auto boxH = [&](int k) { return static_cast<int>(box.lines.size()) * (fh + 2) * k + 10 * k; };
        while (s > 1 && (boxW(s) > w || boxH(s) > h)) --s;
        const int bw = boxW(s), bh = boxH(s);
        const int x = (w - bw) / 2;
        int y = (h - bh) / 2;
        if (box.place == WindowControls::Box::Top) y = 8 * s;
        if (box.place == WindowControls::Box::Bottom) y = h - bh - 8 * s;
        // The edge colour covers the whole box and the background is inset by s, which leaves a
        // frame s pixels wide.
        Fill(px, pitch, w, h, x, y, x + bw, y + bh, kOverlayEdge);
        Fill(px, pitch, w, h, x + s, y + s, x + bw - s, y + bh - s, kOverlayBack);
        int ty = y + 6 * s;
        for (size_t i = 0; i < box.lines.size(); ++i) {
            const std::string& line = box.lines[i];
            // A heading is centred; the rest stand at the left.
            int tx = x + 6 * s;
            if (i == 0) tx = x + (bw - static_cast<int>(line.size()) * fw * s) / 2;
            Text(px, pitch, w, h, tx, ty, s, line, i == 0 ? kOverlayHeading : kOverlayText);
            ty += (fh + 2) * s;
        }
    }
}

}  // namespace host
