// What every fuzz target shares: the game in this process on a headless host
// that never writes a file, whose every end unwinds back to the target.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "game/fresh_start.h"
#include "headless/headless_host.h"

namespace fuzz {

// Thrown where the program would end, and where the input has run out.
struct Ended {
    int code;
};
struct OutOfInput {};

class FuzzHost : public host::HeadlessHost {
public:
    // The settings file as start-up reads it; none when absent.
    bool hasSettings = false;
    std::string settings;

    int DoReadConfig(uint8_t* bytes, int max) override {
        if (!hasSettings) return -1;
        const int n = static_cast<int>(settings.size()) < max ? static_cast<int>(settings.size()) : max;
        std::memcpy(bytes, settings.data(), static_cast<size_t>(n));
        return n;
    }
    bool DoSaveConfig(const uint8_t* bytes, int size) override {
        settings.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
        hasSettings = true;
        return true;
    }
    void TextOut(const std::string&) override {}
    [[noreturn]] void EndProcess(int code) override { throw Ended{code}; }
};

// A fresh host and game state, as at the start of the program.
inline std::unique_ptr<FuzzHost> FreshGame() {
    auto h = std::make_unique<FuzzHost>();
    host::Install(h.get());
    ResetWholeGame(h->heapSize);
    // Once the input has run out, the run is over.
    h->idleHook = [] { throw OutOfInput{}; };
    return h;
}

}  // namespace fuzz
