#include "host/config_file.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace host {

int ReadConfigFile(const char* path, uint8_t* bytes, int max) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    size_t n = std::fread(bytes, 1, static_cast<size_t>(max), f);
    std::fclose(f);
    return static_cast<int>(n);
}

bool WriteConfigFile(const char* path, const uint8_t* bytes, int size) {
    namespace fs = std::filesystem;
    const std::string temp = std::string(path) + ".tmp";
    std::error_code ec;
    const fs::file_status old = fs::status(path, ec);
    const bool replacing = !ec && fs::is_regular_file(old);
    // Truncating a read-only file fails; a rename over it must not succeed
    // where that did.
    if (replacing && (old.permissions() & fs::perms::owner_write) == fs::perms::none) return false;

    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // The new file takes the old one's place with the old one's permissions.
    if (ok && replacing) {
        fs::permissions(temp, old.permissions(), ec);
        ok = !ec;
    }
    // Only a complete file may take the old one's place.
    if (ok) ok = std::rename(temp.c_str(), path) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace host
