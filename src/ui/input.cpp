#include "ui/input.h"

#include "host/host.h"
#include "ui/graphics.h"

// The arrow, tip at the top-left pixel; 0 is transparent.
const uint8_t PointerImage[4 + 12 * 12] = {
    12, 0, 12, 0,
    4, 4,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,
    4, 15, 4,  4,  0,  0,  0,  0,  0, 0, 0, 0,
    0, 4,  15, 13, 4,  4,  0,  0,  0, 0, 0, 0,
    0, 4,  13, 15, 13, 11, 4,  4,  0, 0, 0, 0,
    0, 0,  4,  13, 15, 13, 11, 9,  4, 4, 0, 0,
    0, 0,  4,  11, 13, 15, 13, 11, 9, 7, 4, 0,
    0, 0,  0,  4,  11, 13, 15, 13, 11, 4, 0, 0,
    0, 0,  0,  4,  9,  11, 13, 15, 4, 0, 0, 0,
    0, 0,  0,  0,  4,  9,  11, 4,  0, 0, 0, 0,
    0, 0,  0,  0,  4,  7,  4,  0,  0, 0, 0, 0,
    0, 0,  0,  0,  0,  4,  0,  0,  0, 0, 0, 0,
    0, 0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0,
};

uint8_t* MouseBackground = nullptr;

namespace {
// Where the pointer is drawn now (x = -1: not drawn) and the last position read.
int16_t g_drawnX = -1;
uint8_t g_drawnY = 0;
int16_t g_lastX = 0;
uint8_t g_lastY = 0;
}  // namespace

void MouseInit() {
    host::Host& h = host::Current();
    h.mouse = host::MouseDriver{};
    MouseSetRatio(8, 16);
    MouseSetPosition(0, 0);
    MouseShow();
}

void MouseShow() {}
void MouseHide() {}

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

void MouseSetRatio(int16_t, int16_t) {
    // Pointer speed belongs to the host's own mouse; positions arrive in pixels.
}

void InitPointer() {
    g_drawnX = -1;
    g_drawnY = 0;
    g_lastX = 0;
    g_lastY = 0;
    EnsureMemory("MouseBackground", 148);
    MouseBackground = HeapAlloc(148);
}
