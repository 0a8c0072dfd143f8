#include "headless/dump.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/state_fields.h"
#include "host/cp437.h"
#include "host/safe_file.h"

namespace host {

namespace {

// As every file the programs write (host/safe_file.h), as one of the many
// a run makes (and can make again); why says what failed.
bool WriteBytes(const std::string& path, const void* data, size_t size, std::string& why) {
    return WriteFileWhole(path, data, size, why, true);
}

// The 320 x 200 picture through the colour table, 6-bit components widened
// to 8 bits the way the display does. Written as a palette image (the video
// memory's bytes are its pixels) with fast compression: the same pixels as a
// true-colour file, at a fraction of the cost of filtering and compressing
// three bytes a pixel.
bool WritePng(const Host& h, const std::string& path, std::string& why) {
    uint8_t colours[kPaletteBytes];
    for (int i = 0; i < kPaletteBytes; ++i) {
        uint8_t v = h.colourTable[i] & 0x3F;
        colours[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.flags = PNG_IMAGE_FLAG_FAST;
    image.colormap_entries = 256;
    // Room for the largest such file; compressed once.
    std::string png(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
    png_alloc_size_t size = png.size();
    const bool ok = png_image_write_to_memory(&image, &png[0], &size, 0, h.vram, kScreenWidth, colours) != 0;
    png_image_free(&image);
    if (!ok) {
        why = "cannot make the picture";
        return false;
    }
    return WriteBytes(path, png.data(), size, why);
}

}  // namespace

namespace {

// The state's fields as JSON: records as objects, tables as arrays, names
// in UTF-8.
class JsonFields {
public:
    using Json = nlohmann::ordered_json;
    Json root = Json::object();

    template <typename T>
    void Field(const char* name, T& value) {
        Here()[name] = value;
    }
    template <size_t N>
    void Field(const char* name, PString<N>& text) {
        const size_t length = text.Length < N ? text.Length : N;
        Here()[name] = Cp437ToUtf8(std::string(text.Chars, length));
    }
    void Open(const char* name) { open_.push_back({name ? name : "", Json::object()}); }
    void Close() { Attach(); }
    void OpenTable(const char* name) { open_.push_back({name, Json::array()}); }
    void CloseTable() { Attach(); }

private:
    Json& Here() { return open_.empty() ? root : open_.back().second; }
    // The innermost open record or table goes into the one around it.
    void Attach() {
        std::pair<std::string, Json> done = std::move(open_.back());
        open_.pop_back();
        Json& outer = Here();
        if (outer.is_array()) {
            outer.push_back(std::move(done.second));
        } else {
            outer[done.first] = std::move(done.second);
        }
    }
    std::vector<std::pair<std::string, Json>> open_;
};

}  // namespace

nlohmann::ordered_json GameStateJson(int64_t virtualMs, uint64_t retraces) {
    JsonFields fields;
    VisitGameState(fields);
    nlohmann::ordered_json& j = fields.root;
    j["VirtualMs"] = virtualMs;
    j["Retraces"] = retraces;
    return std::move(fields.root);
}

bool WriteDump(const Host& h, const std::string& dir, const std::string& name, int64_t virtualMs, uint64_t retraces,
               std::string& error) {
    std::string base = dir + "/" + name;
    std::string json = GameStateJson(virtualMs, retraces).dump(2) + "\n";
    const std::string* failed = nullptr;
    std::string why;
    const std::string scr = base + ".scr", pal = base + ".pal", png = base + ".png", js = base + ".json";
    if (!WriteBytes(scr, h.vram, kVramSize, why))
        failed = &scr;
    else if (!WriteBytes(pal, h.colourTable, kPaletteBytes, why))
        failed = &pal;
    else if (!WritePng(h, png, why))
        failed = &png;
    else if (!WriteBytes(js, json.data(), json.size(), why))
        failed = &js;
    if (failed) error = "cannot write " + *failed + ": " + why;
    return !failed;
}

}  // namespace host
