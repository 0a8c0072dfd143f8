#include "window/overlay.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "data/fonts.h"
#include "host/host.h"

namespace host {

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
        const uint8_t* glyph = LargeFont + 2 + c * (fw * fh + 1);
        for (int r = 0; r < fh; ++r)
            for (int k = 0; k < fw; ++k)
                if (glyph[1 + r * fw + k])
                    Fill(px, pitch, w, h, x + k * s, y + r * s, x + (k + 1) * s, y + (r + 1) * s, colour);
        x += glyph[0] * s;
    }
}

}  // namespace

BoxSize MeasureBox(const WindowControls::Box& box, int w, int h) {
    const int fw = LargeFont[0], fh = LargeFont[1];
    size_t widest = 0;
    for (const std::string& line : box.lines) widest = std::max(widest, line.size());
    // As large as suits the picture, smaller where the box would not fit.
    int s = OverlayScale(h);
    auto boxW = [&](int k) { return static_cast<int>(widest) * fw * k + 12 * k; };
    auto boxH = [&](int k) { return static_cast<int>(box.lines.size()) * (fh + 2) * k + 10 * k; };
    while (s > 1 && (boxW(s) > w || boxH(s) > h)) --s;
    BoxSize size;
    size.w = boxW(s);
    size.h = boxH(s);
    size.scale = s;
    return size;
}

int BoxTop(const WindowControls::Box& box, const BoxSize& size, int h) {
    switch (box.place) {
        case WindowControls::Box::Top: return 8 * size.scale;
        case WindowControls::Box::Bottom: return h - size.h - 8 * size.scale;
        case WindowControls::Box::Least:
            if (box.frameRow < 0) return 8 * size.scale;
            return std::min(std::max((box.frameRow * h + kScreenHeight - 1) / kScreenHeight, 0), h - size.h);
        case WindowControls::Box::Centre: break;
    }
    return (h - size.h) / 2;
}

int LeastHiddenRow(const uint8_t* frame, const uint8_t* colours, int rows, int columns,
                   const std::vector<bool>& taken) {
    rows = std::min(std::max(rows, 1), kScreenHeight);
    columns = std::min(std::max(columns, 2), kScreenWidth);
    const int x0 = (kScreenWidth - columns) / 2, x1 = x0 + columns;
    // A pixel is an edge where its colour stands out from its left or upper
    // neighbour's: text, lines and frames do; the small steps of a sky's
    // gradient do not.
    auto contrast = [&](uint8_t a, uint8_t b) {
        if (a == b) return false;
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(colours[a * 3 + k] - colours[b * 3 + k]);
        return d > 8;
    };
    // What a row already covered by another box costs: more than any row of
    // the picture can.
    constexpr long kTaken = 2 * kScreenWidth + 1;
    std::vector<long> cost(kScreenHeight, 0);
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* row = frame + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        for (int x = x0; x < x1; ++x) {
            if (x > x0 && contrast(row[x], row[x - 1])) ++cost[static_cast<size_t>(y)];
            if (y > 0 && contrast(row[x], row[x - kScreenWidth])) ++cost[static_cast<size_t>(y)];
        }
        if (static_cast<size_t>(y) < taken.size() && taken[static_cast<size_t>(y)])
            cost[static_cast<size_t>(y)] += kTaken;
    }
    long sum = 0;
    for (int y = 0; y < rows; ++y) sum += cost[static_cast<size_t>(y)];
    long best = sum;
    int bestRow = 0;
    for (int top = 1; top + rows <= kScreenHeight; ++top) {
        sum += cost[static_cast<size_t>(top + rows - 1)] - cost[static_cast<size_t>(top - 1)];
        if (sum < best) {
            best = sum;
            bestRow = top;
        }
    }
    return bestRow;
}

void DrawOverlay(uint32_t* px, int pitch, int w, int h, const std::vector<WindowControls::Box>& boxes) {
    const int fw = LargeFont[0], fh = LargeFont[1];
    for (const WindowControls::Box& box : boxes) {
        if (box.lines.empty()) continue;
        const BoxSize size = MeasureBox(box, w, h);
        const int s = size.scale, bw = size.w, bh = size.h;
        const int x = (w - bw) / 2;
        const int y = BoxTop(box, size, h);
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
