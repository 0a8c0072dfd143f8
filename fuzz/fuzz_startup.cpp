// The settings file through the whole start-up, the main menu, its dialogs
// and the games it starts. The input is a settings file (its first byte
// says how long: 0..39 bytes, 40 and more: no file) followed by actions, two
// or three bytes each, made into a script: keys, clicks, holds, pointer
// moves, waits, keys at a retrace, now and then a Ctrl-Break.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "game/startup.h"

namespace {

const char* const kKeys[] = {
    "Enter", "Esc",   "Tab",   "shift+Tab", "Up",        "Down",       "Left",        "Right",  "PgUp", "PgDn",
    "Home",  "End",   "Ins",   "Del",       "Backspace", "F1",         "F2",          "F10",    " ",    "S",
    "O",     "I",     "P",     "Q",         "X",         "Y",          "N",           "A",      "C",    "R",
    "T",     "B",     "E",     "M",         "1",         "2",          "5",           "9",      "0",    "-",
    "+",     "alt+x", "alt+S", "s",         "o",         "i",          "p",           "q",      "y",    "n",
    "e",     "m",     "#",     "a",         "z",         "shift+Left", "shift+Right", "alt+F1",
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Virtual time one input may take: computer players with extreme settings
// play on without any key.
constexpr int64_t kMaxVirtualMs = 10 * 60 * 1000;

std::string ScriptOf(const uint8_t* data, size_t size) {
    std::string script;
    size_t i = 0;
    auto next = [&]() -> unsigned { return i < size ? data[i++] : 0u; };
    while (i < size) {
        const unsigned op = next();
        const unsigned a = next();
        switch (op % 10) {
            case 0:
            case 1:
            case 2:
            case 3: script += std::string("key ") + kKeys[a % kKeyCount] + "\n"; break;
            case 4:
                script += "click " + std::to_string(a * 320 / 256) + " " + std::to_string(next() * 200 / 256) + "\n";
                break;
            case 5:
                script += "hold " + std::to_string(a * 320 / 256) + " " + std::to_string(next() * 200 / 256) + " " +
                          std::to_string((op / 10) * 40) + "\n";
                break;
            case 6:
                script += "mouse " + std::to_string(a * 320 / 256) + " " + std::to_string(next() * 200 / 256) + "\n";
                break;
            case 7: script += "wait " + std::to_string(a * 50) + "\n"; break;
            case 8: script += std::string("now key ") + kKeys[a % kKeyCount] + "\n"; break;
            default: script += op == 249 && a == 249 ? "break\n" : "key Enter\n"; break;
        }
    }
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto h = fuzz::FreshGame();
    const size_t length = data[0];
    size_t at = 1;
    if (length < 40) {
        h->hasSettings = true;
        const size_t n = length < size - 1 ? length : size - 1;
        h->settings.assign(reinterpret_cast<const char*>(data + 1), n);
        at += n;
    }
    std::string error;
    // Every script made here is a good one; anything else is a fault here.
    if (!h->LoadScript(ScriptOf(data + at, size - at), error)) std::abort();
    h->maxVirtualMs = kMaxVirtualMs;
    try {
        GameMain();
    } catch (const fuzz::Ended&) {
    } catch (const fuzz::OutOfInput&) {
    }
    host::Install(nullptr);
    return 0;
}
