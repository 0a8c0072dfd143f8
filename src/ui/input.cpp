#include "ui/input.h"

#include "host/host.h"
#include "ui/dialog.h"
#include "ui/graphics.h"

uint8_t* MouseBackground = nullptr;

namespace {
// Where the pointer is drawn now (x = -1: not drawn) and the last position read.
int16_t g_drawnX = -1;
uint8_t g_drawnY = 0;
int16_t g_lastX = 0;
uint8_t g_lastY = 0;

// The scan code of an extended key, handed out by the next GetKey.
bool g_scanPending = false;
uint8_t g_pendingScan = 0;
// The shift-state bytes as they stood when the last key was pressed.
uint8_t g_keyFlags17 = 0;
uint8_t g_keyFlags18 = 0;
}  // namespace

void MouseInit() {
    host::Host& h = host::Current();
    h.mouse = host::MouseDriver{};
    // The driver's pointer speed and its own cursor belong to the host; the
    // game draws its pointer itself and reads positions in pixels.
    MouseSetPosition(0, 0);
}

int16_t MouseX() {
    host::Current().PollMouse();
    return host::Current().mouse.x;
}

int16_t MouseY() {
    host::Current().PollMouse();
    return host::Current().mouse.y;
}

uint8_t MouseButtons() {
    host::Current().PollMouse();
    return host::Current().mouse.buttons;
}

void MouseSetPosition(int16_t x, int16_t y) {
    host::MouseDriver& m = host::Current().mouse;
    m.x = x;
    m.y = y;
    m.Clamp();
}

void MouseSetRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    host::MouseDriver& m = host::Current().mouse;
    m.minX = x1;
    m.maxX = x2;
    m.minY = y1;
    m.maxY = y2;
    m.Clamp();
}

void InitPointer() {
    g_drawnX = -1;
    g_drawnY = 0;
    g_lastX = 0;
    g_lastY = 0;
    RepeatFlag = false;
    EnsureMemory("MouseBackground", 148);
    MouseBackground = HeapAlloc(148);
}

void ResetInputState() {
    MouseBackground = nullptr;
    g_drawnX = -1;
    g_drawnY = 0;
    g_lastX = 0;
    g_lastY = 0;
    g_scanPending = false;
    g_pendingScan = 0;
    g_keyFlags17 = 0;
    g_keyFlags18 = 0;
    RepeatFlag = false;
}

void UpdatePointer() {
    // Code that runs a dialog loop without start-up (tests) gets its buffer here.
    if (!MouseBackground) InitPointer();
    int16_t x = MouseX();
    uint8_t y = static_cast<uint8_t>(MouseY());
    g_lastX = x;
    g_lastY = y;
    WaitRetrace();
    if (g_drawnX != -1) PutImage(g_drawnX, g_drawnY, MouseBackground);
    // Kept as it was: docs/quirks.md, "The pointer stops ten pixels short".
    GetImage(x, y, static_cast<int16_t>(x + 11), static_cast<int16_t>(y + 11), MouseBackground);
    PutImageTransparent(x, y, PointerImage);
    g_drawnX = x;
    g_drawnY = y;
}

void HidePointer() {
    WaitRetrace();
    if (g_drawnX != -1) PutImage(g_drawnX, g_drawnY, MouseBackground);
    g_drawnX = -1;
}

bool PointerDrawn() { return g_drawnX != -1; }

bool KeyAvailable() { return g_scanPending || host::Current().KeyWaiting(); }

uint8_t GetKey() {
    if (g_scanPending) {
        g_scanPending = false;
        return g_pendingScan;
    }
    host::BiosKey k = host::Current().ReadKey();
    g_keyFlags17 = k.flags17;
    g_keyFlags18 = k.flags18;
    if (k.ascii == 0) {
        g_pendingScan = k.scan;
        g_scanPending = true;
    }
    return k.ascii;
}

uint8_t KeyUpCase(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    switch (c) {
        case 0x84: return 0x8E;  // ä
        case 0x94: return 0x99;  // ö
        case 0x81: return 0x9A;  // ü
        default: return c;
    }
}

namespace {

std::string ArrowText(char arrow) {
    size_t count = 1;
    if (g_keyFlags17 & 0x03)
        count = 2;
    else if ((g_keyFlags17 & 0x08) || (g_keyFlags18 & 0x02))
        count = 3;
    return std::string(count, arrow);
}

std::string ExtendedKeyText(uint8_t scan) {
    if (scan >= 0x3B && scan <= 0x43) return std::string("F") + static_cast<char>('1' + (scan - 0x3B));
    switch (scan) {
        case 0x44: return "F0";
        case 0x48: return ArrowText('\x18');
        case 0x50: return ArrowText('\x19');
        case 0x4D: return ArrowText('\x1A');
        case 0x4B: return ArrowText('\x1B');
        case 0x52: return "Einfg";
        case 0x53: return "Entf";
        case 0x47: return "Pos1";
        case 0x4F: return "Ende";
        case 0x49: return "Bild\x18";
        case 0x51: return "Bild\x19";
        case 0x0F: return "Tab\x1B";
        // Kept as it was: docs/quirks.md, "The key with character 0".
        default: return std::string(1, '\0');
    }
}

}  // namespace

std::string ReadKeyText() {
    uint8_t c = KeyUpCase(GetKey());
    std::string text;
    switch (c) {
        case 27: text = "Esc"; break;
        case 13: text = kKeyEnter; break;
        case 9: text = "Tab\x1A"; break;
        case 8: text = "L\x94sch"; break;
        case 0: text = ExtendedKeyText(GetKey()); break;
        default: text = std::string(1, static_cast<char>(c)); break;
    }
    // Kept as it was: docs/quirks.md, "Keys typed ahead are lost".
    // Keys typed ahead or repeated while the game was busy are lost, not queued.
    FlushKeyboard();
    return text;
}

void FlushKeyboard() { host::Current().FlushKeys(); }
