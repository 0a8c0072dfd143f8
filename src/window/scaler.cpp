/*
 * Scales the 320 x 200 source in two passes that share precomputed taps. Resize builds one tap per
 * output column and one per output row. StretchRow blends each source row horizontally into rows_,
 * and BlendRow mixes two stretched rows into each output row. Scale runs every StretchRow before
 * any BlendRow, because the second pass reads the first pass's rows. ScaleChanged redoes only the
 * flagged source rows and the output rows whose taps touch them.
 */
#include "window/scaler.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"

namespace host {

namespace {
// Mixes b into a with weight w out of 256. Red and blue share one multiply because their 16-bit
// lanes cannot spill into each other; the added 0x80 per channel rounds, and alpha is forced
// opaque.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0 || a == b) return a;
    const uint32_t v = 256 - w;
    uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}
}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::Taps(int outSize, int srcSize) {
    // k is the smallest whole factor that reaches outSize. For example, 1000 columns from 320 give
    // k 4 and mid 1280; column o 0 samples t 0.14, both neighbours lie in source pixel 0, and the
    // weight is 0.
    const int k = std::max(1, (outSize + srcSize - 1) / srcSize);
    const int mid = srcSize * k;  // the whole-factor blow-up
    std::vector<Tap> taps(static_cast<size_t>(outSize));
    for (int o = 0; o < outSize; ++o) {
        // Linear filtering samples the blow-up at the output pixel's centre.
        double t = (o + 0.5) * mid / outSize - 0.5;
        t = std::min(std::max(t, 0.0), static_cast<double>(mid - 1));
        int i = static_cast<int>(std::floor(t));
        int j = std::min(i + 1, mid - 1);
        double f = t - i;
        Tap tap;
        tap.a = static_cast<uint16_t>(i / k);
        tap.b = static_cast<uint16_t>(j / k);
        // Neighbours inside one source pixel need no blend. Only the output pixel that crosses a
        // source edge gets a weight, which keeps each edge at most one pixel soft.
        tap.w = tap.a == tap.b ? 0 : static_cast<uint16_t>(std::lround(f * 256));
        // A weight that rounds to 256 is all b, so the tap becomes b alone with weight 0, which
        // lets BlendRow copy.
        if (tap.w == 256) {
            tap.a = tap.b;
            tap.w = 0;
        }
        taps[static_cast<size_t>(o)] = tap;
    }
    return taps;
}

void SharpScaler::Resize(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Keeping the same size keeps the taps and rows_, so a ScaleChanged after Scale still finds
    // its stretched rows.
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    xs_ = Taps(w, kScreenWidth);
    ys_ = Taps(h, kScreenHeight);
    // One stretched row per source row, each w pixels wide.
    rows_.assign(static_cast<size_t>(w) * kScreenHeight, 0);
}

void SharpScaler::StretchRow(const uint32_t* src, int y) {
    const uint32_t* s = src + y * kScreenWidth;
    uint32_t* r = rows_.data() + static_cast<size_t>(y) * static_cast<size_t>(w_);
    for (int x = 0; x < w_; ++x) {
        const Tap& t = xs_[static_cast<size_t>(x)];
        r[x] = Blend(s[t.a], s[t.b], t.w);
    }
}

void SharpScaler::BlendRow(int y, uint32_t* out, int pitch) const {
    const Tap& t = ys_[static_cast<size_t>(y)];
    const uint32_t* a = rows_.data() + static_cast<size_t>(t.a) * static_cast<size_t>(w_);
    const uint32_t* b = rows_.data() + static_cast<size_t>(t.b) * static_cast<size_t>(w_);
    uint32_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    if (t.w == 0) {
        std::copy(a, a + w_, o);
    } else {
        for (int x = 0; x < w_; ++x) o[x] = Blend(a[x], b[x], t.w);
    }
}

void SharpScaler::Scale(const uint32_t* src, uint32_t* out, int pitch) {
    for (int y = 0; y < kScreenHeight; ++y) StretchRow(src, y);
    for (int y = 0; y < h_; ++y) BlendRow(y, out, pitch);
}

std::vector<SharpScaler::Rows> SharpScaler::ScaleChanged(const uint32_t* src, const uint8_t* changed, uint32_t* out,
                                                         int pitch) {
    // Unflagged source rows keep the stretch from the last call at this size.
    for (int y = 0; y < kScreenHeight; ++y)
        if (changed[y]) StretchRow(src, y);
    std::vector<Rows> runs;
    for (int y = 0; y < h_; ++y) {
        const Tap& t = ys_[static_cast<size_t>(y)];
        // Row b matters only when it has weight. For example, at height 1000 each output row maps
        // to one source row with weight 0, so a change in source row 10 redoes rows 50 to 54.
        if (!changed[t.a] && !(t.w != 0 && changed[t.b])) continue;
        BlendRow(y, out, pitch);
        // An adjacent row extends the last run instead of starting a new one; the example above
        // returns the single run {50, 55}.
        if (!runs.empty() && runs.back().last == y)
            runs.back().last = y + 1;
        else
            runs.push_back(Rows{y, y + 1});
    }
    return runs;
}

}  // namespace host
