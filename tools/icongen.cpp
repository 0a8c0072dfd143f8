// Draws the application icon from its text art into a PNG: every art pixel
// becomes a square of `scale` pixels, '.' stays transparent.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// Reads the art file (rows of characters, then a "key" line followed by colour lines), maps each
// character to its colour and writes the enlarged image as an RGBA PNG with libpng's simplified
// API. It returns 2 on a wrong argument count, no art rows or a scale below 1, and returns 1 on a
// character with no colour or a failed write.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icongen ART.txt OUT.png SCALE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const int scale = std::atoi(argv[3]);
    std::vector<std::string> rows;
    std::map<char, unsigned long> colours;
    std::string line;
    bool inKey = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "key") {
            inKey = true;
        } else if (inKey && line.size() >= 8) {
            // Column 0 is the art character and columns 2 to 7 are six hex digits, so "R FF0000"
            // maps 'R' to 0xFF0000.
            colours[line[0]] = std::strtoul(line.substr(2, 6).c_str(), nullptr, 16);
        } else if (!inKey) {
            rows.push_back(line);
        }
    }
    if (rows.empty() || scale < 1) return 2;
    const int w = static_cast<int>(rows[0].size()) * scale;
    const int h = static_cast<int>(rows.size()) * scale;
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dividing by scale gives each output pixel its art cell: with scale 4, pixels 0 to 3
            // read cell 0.
            char c = rows[static_cast<size_t>(y / scale)][static_cast<size_t>(x / scale)];
            if (c == '.') continue;
            auto it = colours.find(c);
            if (it == colours.end()) {
                std::fprintf(stderr, "icongen: no colour for '%c'\n", c);
                return 1;
            }
            unsigned char* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            // The colour's top byte is red, the middle green, the low byte blue.
            p[0] = static_cast<unsigned char>(it->second >> 16);
            p[1] = static_cast<unsigned char>(it->second >> 8);
            p[2] = static_cast<unsigned char>(it->second);
            p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), w * 4, nullptr)) {
        std::fprintf(stderr, "icongen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
