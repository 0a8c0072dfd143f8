#include "page/keys.h"

#include <cstring>

#include "host/cp437.h"

namespace host {

namespace {

struct Named {
    const char* name;
    uint8_t ascii;
    uint8_t scan;
};

// Keys that type no character of their own, by KeyboardEvent.key. A keypad
// digit with Num Lock off arrives as the cursor key it stands for.
const Named kSpecialKeys[] = {
    {"Enter", 13, 0x1C},  {"Escape", 27, 0x01},   {"Tab", 9, 0x0F},       {"Backspace", 8, 0x0E},
    {"ArrowUp", 0, 0x48}, {"ArrowDown", 0, 0x50}, {"ArrowLeft", 0, 0x4B}, {"ArrowRight", 0, 0x4D},
    {"Home", 0, 0x47},    {"End", 0, 0x4F},       {"PageUp", 0, 0x49},    {"PageDown", 0, 0x51},
    {"Insert", 0, 0x52},  {"Delete", 0, 0x53},    {"F1", 0, 0x3B},        {"F2", 0, 0x3C},
    {"F3", 0, 0x3D},      {"F4", 0, 0x3E},        {"F5", 0, 0x3F},        {"F6", 0, 0x40},
    {"F7", 0, 0x41},      {"F8", 0, 0x42},        {"F9", 0, 0x43},        {"F10", 0, 0x44},
};

// Physical keys by KeyboardEvent.code.
const Named kCodes[] = {
    {"Escape", 0, 0x01},
    {"Digit1", 0, 0x02},
    {"Digit2", 0, 0x03},
    {"Digit3", 0, 0x04},
    {"Digit4", 0, 0x05},
    {"Digit5", 0, 0x06},
    {"Digit6", 0, 0x07},
    {"Digit7", 0, 0x08},
    {"Digit8", 0, 0x09},
    {"Digit9", 0, 0x0A},
    {"Digit0", 0, 0x0B},
    {"Minus", 0, 0x0C},
    {"Equal", 0, 0x0D},
    {"Backspace", 0, 0x0E},
    {"Tab", 0, 0x0F},
    {"KeyQ", 0, 0x10},
    {"KeyW", 0, 0x11},
    {"KeyE", 0, 0x12},
    {"KeyR", 0, 0x13},
    {"KeyT", 0, 0x14},
    {"KeyY", 0, 0x15},
    {"KeyU", 0, 0x16},
    {"KeyI", 0, 0x17},
    {"KeyO", 0, 0x18},
    {"KeyP", 0, 0x19},
    {"BracketLeft", 0, 0x1A},
    {"BracketRight", 0, 0x1B},
    {"Enter", 0, 0x1C},
    {"KeyA", 0, 0x1E},
    {"KeyS", 0, 0x1F},
    {"KeyD", 0, 0x20},
    {"KeyF", 0, 0x21},
    {"KeyG", 0, 0x22},
    {"KeyH", 0, 0x23},
    {"KeyJ", 0, 0x24},
    {"KeyK", 0, 0x25},
    {"KeyL", 0, 0x26},
    {"Semicolon", 0, 0x27},
    {"Quote", 0, 0x28},
    {"Backquote", 0, 0x29},
    {"Backslash", 0, 0x2B},
    {"KeyZ", 0, 0x2C},
    {"KeyX", 0, 0x2D},
    {"KeyC", 0, 0x2E},
    {"KeyV", 0, 0x2F},
    {"KeyB", 0, 0x30},
    {"KeyN", 0, 0x31},
    {"KeyM", 0, 0x32},
    {"Comma", 0, 0x33},
    {"Period", 0, 0x34},
    {"Slash", 0, 0x35},
    {"NumpadMultiply", 0, 0x37},
    {"Space", 0, 0x39},
    {"F1", 0, 0x3B},
    {"F2", 0, 0x3C},
    {"F3", 0, 0x3D},
    {"F4", 0, 0x3E},
    {"F5", 0, 0x3F},
    {"F6", 0, 0x40},
    {"F7", 0, 0x41},
    {"F8", 0, 0x42},
    {"F9", 0, 0x43},
    {"F10", 0, 0x44},
    {"Numpad7", 0, 0x47},
    {"Numpad8", 0, 0x48},
    {"Numpad9", 0, 0x49},
    {"NumpadSubtract", 0, 0x4A},
    {"Numpad4", 0, 0x4B},
    {"Numpad5", 0, 0x4C},
    {"Numpad6", 0, 0x4D},
    {"NumpadAdd", 0, 0x4E},
    {"Numpad1", 0, 0x4F},
    {"Numpad2", 0, 0x50},
    {"Numpad3", 0, 0x51},
    {"Numpad0", 0, 0x52},
    {"NumpadDecimal", 0, 0x53},
    {"IntlBackslash", 0, 0x56},
    {"F11", 0, 0x57},
    {"F12", 0, 0x58},
    {"NumpadEnter", 0, 0x1C},
};

bool IsLetterCode(const std::string& code) {
    return code.size() == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z';
}

}  // namespace

uint8_t PcScanCodeOfCode(const std::string& code) {
    for (const Named& n : kCodes)
        if (code == n.name) return n.scan;
    return 0;
}

void WebBiosFlags(unsigned m, BiosKey& key) {
    key.flags17 = 0;
    key.flags18 = 0;
    // Either Shift sets bit 0, which is the one the game tests; the left
    // one also sets its own bit, as with the window host.
    if (m & (kWebShiftLeft | kWebShiftRight)) key.flags17 |= kShiftFlag;
    if (m & kWebShiftLeft) key.flags17 |= 0x02;
    if (m & (kWebCtrlLeft | kWebCtrlRight)) key.flags17 |= 0x04;
    if (m & (kWebAltLeft | kWebAltRight)) key.flags17 |= kAltFlag;
    if (m & kWebCtrlLeft) key.flags18 |= 0x01;
    if (m & kWebAltLeft) key.flags18 |= 0x02;
}

bool WebKeyToBios(const std::string& code, const std::string& key, unsigned m, BiosKey& out) {
    BiosKey k;
    WebBiosFlags(m, k);
    const bool shift = (m & (kWebShiftLeft | kWebShiftRight)) != 0;
    const bool ctrl = (m & (kWebCtrlLeft | kWebCtrlRight)) != 0;
    const bool altGraph = (m & kWebAltGraph) != 0;

    for (const Named& s : kSpecialKeys) {
        if (key != s.name) continue;
        k.ascii = s.ascii;
        k.scan = s.scan;
        // Shift+Tab is an extended key of its own.
        if (key == "Tab" && shift) k.ascii = 0;
        out = k;
        return true;
    }
    const uint8_t scan = PcScanCodeOfCode(code);
    // Left Alt with a key of the typing block: the scan code alone. Right
    // Alt is AltGr on many layouts, which types characters.
    if ((m & kWebAltLeft) && !altGraph && scan != 0 && scan < 0x3B) {
        k.scan = scan;
        out = k;
        return true;
    }
    if (ctrl && !altGraph && IsLetterCode(code)) {
        k.ascii = static_cast<uint8_t>(code[3] - 'A' + 1);
        k.scan = scan;
        out = k;
        return true;
    }
    // A character: KeyboardEvent.key holds exactly one.
    size_t pos = 0;
    char32_t c = 0;
    if (!DecodeUtf8(key, pos, c) || pos != key.size()) return false;
    const uint8_t b = TypedCp437(c);
    if (b == 0) return false;
    k.ascii = b;
    k.scan = scan;
    out = k;
    return true;
}

}  // namespace host
