/*
 * Turns the game's 320 x 200 indexed picture into true colour and into PNG bytes, and stores those
 * bytes under a new file name. ColourLookup builds one opaque entry per colour index, FrameToArgb
 * runs every video byte through that table, and FramePng hands the result to ArgbPng, which
 * repacks it as plain RGB for libpng's simplified writer. SaveScreenshot only names and creates
 * the file.
 */
#include "window/frame.h"

#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "host/safe_file.h"
#include "window/recordings.h"

namespace host {

void ColourLookup(const uint8_t* colourTable, uint32_t out[256]) {
    for (int i = 0; i < 256; ++i) {
        // Three bytes per index, so colourTable must hold 768 bytes; a component of 63 widens to
        // 255 and one of 32 to 130.
        const uint8_t* c = colourTable + i * 3;
        out[i] = 0xFF000000u | (static_cast<uint32_t>(Widen6(c[0])) << 16) |
                 (static_cast<uint32_t>(Widen6(c[1])) << 8) | Widen6(c[2]);
    }
}

void FrameToArgb(const uint8_t* vram, const uint8_t* colourTable, uint32_t* out) {
    uint32_t lut[256];
    ColourLookup(colourTable, lut);
    // vram must hold kScreenWidth * kScreenHeight bytes, one colour index each.
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) out[i] = lut[vram[i]];
}

bool FramePng(const uint8_t* vram, const uint8_t* colourTable, std::string& png) {
    std::vector<uint32_t> argb(static_cast<size_t>(kScreenWidth) * kScreenHeight);
    FrameToArgb(vram, colourTable, argb.data());
    return ArgbPng(argb.data(), kScreenWidth, kScreenHeight, png);
}

bool ArgbPng(const uint32_t* pixels, int w, int h, std::string& png) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        // The alpha byte is dropped; rows are packed tight, so the stride passed to libpng is w *
        // 3.
        rgb[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // Room for the largest such file; compressed once.
    png.assign(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
    // size goes in as the room available and comes back as the bytes written; on failure png is
    // left empty.
    png_alloc_size_t size = png.size();
    const bool ok = png_image_write_to_memory(&image, &png[0], &size, 0, rgb.data(), w * 3, nullptr) != 0;
    png.resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

std::string SaveScreenshot(const std::string& png, std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::string name;
    const int fd = CreateNewFile(
        ".", [now](int n) { return StampedName(".png", now, n); }, png, name, why);
    if (fd < 0) return "";
    // Only the name is returned, so the descriptor is closed here.
    close(fd);
    return name;
}

}  // namespace host
