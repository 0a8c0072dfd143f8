/*
 * Draws into the host's video memory, laid out 320 bytes per row, and keeps a small heap for saved
 * screen blocks. Lines and boxes write bytes directly and mark the host dirty. GetImage and
 * PutImage copy rectangles to and from images that begin with a little-endian width and height.
 * The palette fades step WorkingPalette and load it once per step. The heap is a first-fit
 * allocator over one calloc'd arena, built on first use from the host's heap size, with freed
 * blocks merged with free neighbours; EnsureMemory ends the program with a report when no block is
 * big enough.
 */
#include "ui/graphics.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/exit_codes.h"
#include "host/host.h"

// The fades step from whatever this holds and leave their result in it.
Palette WorkingPalette{};

namespace {

inline uint8_t* Vram() { return host::Current().vram; }

// Marks the frame so the host shows the change.
inline void Touch() { host::Current().dirty = true; }

}  // namespace

namespace {

// Whether a block of h rows of w bytes from offset `at` lies in video memory
// without wrapping round its end: then it is copied a row at a time.
inline bool InOneRun(uint16_t at, uint16_t w, uint16_t h) {
    // A block at offset 0 that is 10 wide and 2 high needs 320 + 10 bytes, well within memory.
    return h > 0 && at + (h - 1u) * 320u + w <= host::kVramSize;
}

}  // namespace

// Images start with width, then height, each as two bytes, low byte first.
uint16_t ImageWidth(const uint8_t* image) { return static_cast<uint16_t>(image[0] | (image[1] << 8)); }
uint16_t ImageHeight(const uint8_t* image) { return static_cast<uint16_t>(image[2] | (image[3] << 8)); }

void SetGraphicsMode() {
    host::Host& h = host::Current();
    h.SetVideoMode(0x13);
    // Clearing video memory and marking it dirty makes the new mode start on a blank screen.
    std::memset(h.vram, 0, host::kVramSize);
    h.dirty = true;
}

void SetTextMode() { host::Current().SetVideoMode(3); }

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    uint8_t* v = Vram();
    Touch();
    if (x1 == x2) {
        int lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
        // Vertical lines step 320 bytes per row; the 16-bit offset wraps at 65536.
        uint16_t off = VramOffset(x1, static_cast<int16_t>(lo));
        for (int y = lo; y <= hi; ++y) {
            v[off] = colour;
            off = static_cast<uint16_t>(off + 320u);
        }
        return;
    }
    if (y1 == y2) {
        int lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
        uint16_t off = VramOffset(static_cast<int16_t>(lo), y1);
        // Both ends count: x 10..19 gives 10 bytes.
        const size_t count = static_cast<size_t>(hi - lo) + 1;
        if (off + count <= host::kVramSize) {
            // The usual case: no wrap past the end of video memory.
            std::memset(v + off, colour, count);
            return;
        }
        // Byte by byte, letting the 16-bit offset wrap.
        for (int x = lo; x <= hi; ++x) {
            v[off] = colour;
            off = static_cast<uint16_t>(off + 1u);
        }
        return;
    }
    // All other lines go through WalkLine one point at a time.
    WalkLine(x1, y1, x2, y2, [v, colour](int16_t x, int16_t y) { v[VramOffset(x, y)] = colour; });
}

void DrawRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    DrawLine(x1, y1, x2, y1, colour);
    DrawLine(x1, y2, x2, y2, colour);
    DrawLine(x1, y1, x1, y2, colour);
    DrawLine(x2, y1, x2, y2, colour);
}

void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    int lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
    // Each row is a horizontal line, both ends included.
    for (int y = lo; y <= hi; ++y) DrawLine(x1, static_cast<int16_t>(y), x2, static_cast<int16_t>(y), colour);
}

uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Both ends count, plus the 4-byte header: a 10 by 10 box needs 104 bytes.
    uint32_t w = static_cast<uint32_t>(std::abs(x2 - x1)) + 1u;
    uint32_t h = static_cast<uint32_t>(std::abs(y2 - y1)) + 1u;
    return static_cast<uint16_t>(w * h + 4u);
}

void GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* image) {
    int16_t xmin = x1 < x2 ? x1 : x2, xmax = x1 < x2 ? x2 : x1;
    int16_t ymin = y1 < y2 ? y1 : y2, ymax = y1 < y2 ? y2 : y1;
    uint16_t w = static_cast<uint16_t>(xmax - xmin + 1), h = static_cast<uint16_t>(ymax - ymin + 1);
    image[0] = static_cast<uint8_t>(w & 0xFF);
    image[1] = static_cast<uint8_t>(w >> 8);
    image[2] = static_cast<uint8_t>(h & 0xFF);
    image[3] = static_cast<uint8_t>(h >> 8);
    const uint8_t* v = Vram();
    uint8_t* out = image + 4;
    // Copying starts at the top-left corner, whichever order the corners came in.
    uint16_t row = VramOffset(xmin, ymin);
    if (InOneRun(row, w, h)) {
        // The fast path copies whole rows at once.
        for (uint16_t r = 0; r < h; ++r, out += w) std::memcpy(out, v + row + r * 320u, w);
        return;
    }
    for (uint16_t r = 0; r < h; ++r) {
        // The slow path wraps each byte's offset within 16 bits, as DrawLine does.
        for (uint16_t c = 0; c < w; ++c) *out++ = v[static_cast<uint16_t>(row + c)];
        row = static_cast<uint16_t>(row + 320u);
    }
}

static void PutImageImpl(int16_t x, int16_t y, const uint8_t* image, bool transparent) {
    uint16_t w = ImageWidth(image), h = ImageHeight(image);
    uint8_t* v = Vram();
    const uint8_t* in = image + 4;
    uint16_t row = VramOffset(x, y);
    if (InOneRun(row, w, h)) {
        for (uint16_t r = 0; r < h; ++r, in += w) {
            uint8_t* const out = v + row + r * 320u;
            if (!transparent) {
                std::memcpy(out, in, w);
                continue;
            }
            for (uint16_t c = 0; c < w; ++c)
                if (in[c] != 0) out[c] = in[c];
        }
        Touch();
        return;
    }
    for (uint16_t r = 0; r < h; ++r) {
        for (uint16_t c = 0; c < w; ++c) {
            uint8_t px = *in++;
            if (!transparent || px != 0) v[static_cast<uint16_t>(row + c)] = px;
        }
        row = static_cast<uint16_t>(row + 320u);
    }
    Touch();
}

void PutImage(int16_t x, int16_t y, const uint8_t* image) { PutImageImpl(x, y, image, false); }
void PutImageTransparent(int16_t x, int16_t y, const uint8_t* image) { PutImageImpl(x, y, image, true); }

void WaitRetrace() { host::Current().WaitRetrace(); }

void LoadPalette(const Palette& palette) {
    host::Host& h = host::Current();
    std::memcpy(h.colourTable, palette.rgb, sizeof palette.rgb);
    h.dirty = true;
}

void ReadPalette(Palette& palette) { std::memcpy(palette.rgb, host::Current().colourTable, sizeof palette.rgb); }

void FadeToBlack() {
    // 63 rounds of subtracting 1 from each nonzero component take any value up to 63 down to 0.
    for (int round = 0; round < 63; ++round) {
        for (uint8_t& c : WorkingPalette.rgb) c = static_cast<uint8_t>(c - (c > 0 ? 1 : 0));
        WaitRetrace();
        LoadPalette(WorkingPalette);
    }
}

void FadeToPalette(const Palette& target, uint8_t step) {
    if (step == 0) step = 1;  // a step of 0 would never arrive; callers pass 1..63
    // Only 63/step rounds run: with step 4 that is 15 rounds, so a component moves at most 60.
    int rounds = 63 / step;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 768; ++i) {
            // Toward the target by at most step: the difference, clamped.
            const int c = WorkingPalette.rgb[i], t = target.rgb[i];
            const int d = t - c;
            // The move is the difference clamped to ±step: d = 10 with step 4 moves 4, and d = -2
            // moves -2.
            const int move = d > step ? step : d < -step ? -step : d;
            WorkingPalette.rgb[i] = static_cast<uint8_t>(c + move);
        }
        WaitRetrace();
        // Two retraces per round slow the fade to half the rate of FadeToBlack.
        WaitRetrace();
        LoadPalette(WorkingPalette);
    }
}

// ---- the heap -------------------------------------------------------------

namespace {

struct Heap {
    // Zeroed memory from calloc: the system hands out zeroed pages as they
    // are first touched, so a run pays only for the part of the heap it uses.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> arena;
    // Both maps are ordered by offset, so a block's neighbours are next to it in the map.
    std::map<uint32_t, uint32_t> freeBlocks;  // offset -> size
    std::map<uint32_t, uint32_t> used;        // offset -> size
    bool ready = false;

    void Reset(uint32_t size) {
        arena.reset();
        // At least 1 byte is allocated so the arena is non-null even for size 0; the program
        // aborts if calloc fails.
        arena.reset(static_cast<uint8_t*>(std::calloc(size > 0 ? size : 1, 1)));
        if (!arena) std::abort();
        freeBlocks.clear();
        used.clear();
        // The whole arena starts as one free block.
        if (size > 0) freeBlocks[0] = size;
        ready = true;
    }
    void EnsureReady() {
        // The arena is sized from the host on first use; HeapReset replaces it and drops every
        // block.
        if (!ready) Reset(host::Current().heapSize);
    }
};

Heap g_heap;

}  // namespace

void HeapReset(uint32_t size) { g_heap.Reset(size); }

uint32_t HeapLargestFree() {
    g_heap.EnsureReady();
    uint32_t best = 0;
    for (const auto& b : g_heap.freeBlocks)
        if (b.second > best) best = b.second;
    return best;
}

uint8_t* HeapAlloc(uint16_t size) {
    g_heap.EnsureReady();
    // A zero request takes 1 byte, so each block has its own offset in used.
    uint32_t need = size == 0 ? 1u : size;
    // First fit: the lowest-offset block that is big enough is used, and its remainder stays free
    // just after it.
    for (auto it = g_heap.freeBlocks.begin(); it != g_heap.freeBlocks.end(); ++it) {
        if (it->second < need) continue;
        uint32_t off = it->first, rest = it->second - need;
        g_heap.freeBlocks.erase(it);
        if (rest > 0) g_heap.freeBlocks[off + need] = rest;
        g_heap.used[off] = need;
        return g_heap.arena.get() + off;
    }
    // nullptr when no free block fits.
    return nullptr;
}

void HeapFree(uint8_t* block) {
    // Null and pointers not found in used are ignored.
    if (!block) return;
    uint32_t off = static_cast<uint32_t>(block - g_heap.arena.get());
    auto it = g_heap.used.find(off);
    if (it == g_heap.used.end()) return;
    uint32_t size = it->second;
    g_heap.used.erase(it);
    auto next = g_heap.freeBlocks.lower_bound(off);
    // A free block starting right at the freed block's end is joined to it.
    if (next != g_heap.freeBlocks.end() && next->first == off + size) {
        size += next->second;
        g_heap.freeBlocks.erase(next);
    }
    auto ins = g_heap.freeBlocks.emplace(off, size).first;
    if (ins != g_heap.freeBlocks.begin()) {
        auto prev = std::prev(ins);
        // A free block ending right where the freed one starts absorbs it: free [0,100) and
        // [200,250) with [100,200) freed become [0,250).
        if (prev->first + prev->second == off) {
            prev->second += size;
            g_heap.freeBlocks.erase(ins);
        }
    }
}

void EnsureMemory(const std::string& location, uint16_t size) {
    uint32_t largest = HeapLargestFree();
    if (largest >= size) return;
    host::Host& h = host::Current();
    // The switch to text mode makes the report readable before the program exits with
    // kExitMemoryReport.
    h.SetVideoMode(3);
    h.TextOut("Memory Allocation failed!\n");
    h.TextOut("Location:        " + location + "\n");
    h.TextOut("Required Memory: " + std::to_string(size) + " Bytes\n");
    h.TextOut("Existing Memory: " + std::to_string(largest) + " Bytes\n");
    h.TextOut("\n");
    h.Exit(host::kExitMemoryReport);
}
