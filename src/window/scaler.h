// Sharp scaling of the 320 x 200 picture to any size on the CPU, for the
// software renderer: the same result as a nearest-neighbour blow-up by whole
// factors followed by linear filtering to the final size. Every edge between
// two screen pixels stays at most one output pixel soft, and every pixel gets
// its fair share of output rows and columns.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class SharpScaler {
public:
    // Output of w x h (at least 1 x 1).
    void Resize(int w, int h);
    int Width() const { return w_; }
    int Height() const { return h_; }

    // src: 320 x 200 pixels 0xAARRGGBB; out: Width() x Height(), pitch in pixels.
    void Scale(const uint32_t* src, uint32_t* out, int pitch);

    // Output rows first..last-1.
    struct Rows {
        int first, last;
    };
    // The same as Scale where out still holds the last result at this size
    // and only the source rows flagged in changed (200 flags) differ from
    // the last source: writes just the output rows that show them, and
    // returns those rows as runs, top to bottom.
    std::vector<Rows> ScaleChanged(const uint32_t* src, const uint8_t* changed, uint32_t* out, int pitch);

private:
    struct Tap {
        uint16_t a, b;  // the two source pixels
        uint16_t w;     // weight of b, 0..256
    };
    static std::vector<Tap> Taps(int outSize, int srcSize);
    void StretchRow(const uint32_t* src, int y);
    void BlendRow(int y, uint32_t* out, int pitch) const;

    int w_ = 0, h_ = 0;
    std::vector<Tap> xs_, ys_;
    std::vector<uint32_t> rows_;  // each source row stretched to w_
};

}  // namespace host
