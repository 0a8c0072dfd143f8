#include "page/web_host.h"

#include <emscripten.h>

#include <cstring>

#include "host/cp437.h"
#include "host/exit_codes.h"
#include "host/geometry.h"
#include "page/keys.h"
#include "page/page_marks.h"

// The page's side (web/gorvanta_lib.js). The ones marked "waits" suspend the
// program (Asyncify) and give the browser its turn until they are done.
extern "C" {
// Milliseconds on the page's steady clock (performance.now()).
double gv_now();
// Waits ms milliseconds (0: just the browser's turn); tick is the retrace
// now due, for the page's figures.
void gv_yield(double ms, double tick);  // waits
void gv_present(const uint32_t* rgba);
// Where the game's screen and colour table are (for the page's snapshots).
void gv_frame_source(const uint8_t* vram, const uint8_t* colours);
// The next key press waiting on the page: its KeyboardEvent.code and .key;
// returns the modifiers held, or -1 when none is waiting.
int gv_next_key(char* code, int codeSize, char* key, int keySize);
int gv_take_break();
// The pointer over the page's play area: x, y, area width and height.
// Returns the buttons held, or -1 before the pointer has been seen.
int gv_mouse(int* out);
void gv_speaker(int hz, double realMs, int epoch);
void gv_text_mode(int on);
void gv_text(const char* utf8);
int gv_config_read(uint8_t* bytes, int max);         // waits
int gv_config_save(const uint8_t* bytes, int size);  // waits
void gv_idle();
void gv_mark(int kind, double virtualMs);
void gv_exit(int code);
int gv_query(const char* name, char* out, int size);
// The page's local time of day, in hundredths of a second since midnight.
double gv_time_of_day();
}

namespace host {

namespace {
constexpr int kFramePixels = kScreenWidth * kScreenHeight;
// A long wait still looks at the page this often (a break, a hidden tab).
constexpr double kLongestNap = 50.0;
}  // namespace

WebHost::WebHost() {
    std::memset(shownVram_, 0, sizeof shownVram_);
    std::memset(shownColours_, 0, sizeof shownColours_);
}

std::string WebHost::Query(const char* name) {
    char buffer[2048];
    const int n = gv_query(name, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void WebHost::Start(bool clockGiven, uint32_t clock) {
    clockStart_ = clockGiven ? clock : static_cast<uint32_t>(gv_time_of_day()) % kHundredthsPerDay;
    clock_ = PageClock(gv_now());
    gv_frame_source(vram, colourTable);
}

void WebHost::SetVideoMode(int mode) {
    videoMode_ = mode;
    if (mode == 0x13) {
        gv_text_mode(0);
        forcePresent_ = true;
        dirty = true;
    } else {
        gv_text_mode(1);
    }
}

void WebHost::Present() {
    if (videoMode_ != 0x13) return;
    if (!dirty && !forcePresent_) return;
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // new one.
    if (!forcePresent_ && std::memcmp(shownVram_, vram, kFramePixels) == 0 &&
        std::memcmp(shownColours_, colourTable, kPaletteBytes) == 0)
        return;
    forcePresent_ = false;
    std::memcpy(shownVram_, vram, kFramePixels);
    std::memcpy(shownColours_, colourTable, kPaletteBytes);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        // Each 6-bit component widened so that 0 stays 0 and 63 becomes 255.
        uint32_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = colourTable[i * 3 + c] & 0x3Fu;
            rgb[c] = (v << 2) | (v >> 4);
        }
        colours[i] = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | 0xFF000000u;  // RGBA in memory
    }
    for (int i = 0; i < kFramePixels; ++i) rgba_[i] = colours[vram[i]];
    gv_present(rgba_);
}

void WebHost::PumpEvents() {
    if (gv_take_break()) BreakPressed();
    char code[32], key[32];
    for (;;) {
        const int modifiers = gv_next_key(code, sizeof code, key, sizeof key);
        if (modifiers < 0) break;
        BiosKey k;
        if (WebKeyToBios(code, key, static_cast<unsigned>(modifiers), k)) keys_.Push(k);
    }
}

void WebHost::YieldToPage() {
    clock_.Yielded();
    Present();
    const double tick = static_cast<double>(TickAt(clock_.virtualUs));
    double ahead = clock_.AheadMs(gv_now());
    if (ahead <= 0.0) {
        // Behind real time: only the browser's turn.
        gv_yield(0.0, tick);
        PumpEvents();
        return;
    }
    while (ahead > 0.0) {
        gv_yield(ahead < kLongestNap ? ahead : kLongestNap, tick);
        PumpEvents();
        ahead = clock_.AheadMs(gv_now());
    }
}

void WebHost::AfterAdvance() {
    if (clock_.YieldDue()) YieldToPage();
}

void WebHost::DoWaitRetrace() {
    clock_.WaitRetrace();
    AfterAdvance();
}

void WebHost::DoWait(uint16_t ms) {
    clock_.Wait(ms);
    AfterAdvance();
}

TimeOfDay WebHost::DoNow() { return VirtualTimeOfDay(clockStart_, clock_.virtualUs); }

bool WebHost::DoKeyWaiting() {
    PumpEvents();
    return !keys_.Empty();
}

BiosKey WebHost::DoReadKey() {
    // The BIOS waits for a key: an idle point, and time passes until one comes.
    while (!DoKeyWaiting()) {
        DoIdlePoint();
        if (!DoKeyWaiting()) DoWaitRetrace();
    }
    return keys_.Pop();
}

void WebHost::DoFlushKeys() {
    // Keys typed up to now count as waiting, so they go too.
    PumpEvents();
    keys_.Clear();
}

void WebHost::DoPollMouse() {
    int area[4] = {0, 0, 0, 0};
    const int buttons = gv_mouse(area);
    if (buttons >= 0) {
        WindowToScreen(area[0], area[1], area[2], area[3], mouse, mouse.x, mouse.y);
        mouse.buttons = static_cast<uint8_t>(buttons & 7);
    } else {
        mouse.Clamp();
        mouse.buttons = 0;
    }
}

void WebHost::DoIdlePoint() {
    // What the page shows at an idle point is the picture the game has
    // drawn up to it.
    Present();
    gv_idle();
}

int WebHost::DoReadConfig(uint8_t* bytes, int max) { return gv_config_read(bytes, max); }

bool WebHost::DoSaveConfig(const uint8_t* bytes, int size) { return gv_config_save(bytes, size) != 0; }

void WebHost::Speaker(uint16_t hz) {
    // The change sounds at the real time its virtual time is due.
    gv_speaker(hz, clock_.RealMsOf(clock_.virtualUs), static_cast<int>(clock_.Epoch()));
}

void WebHost::TextOut(const std::string& text) { gv_text(Cp437ToUtf8(text).c_str()); }

void WebHost::OnMark(GameMark mark) {
    const PageMark kind = PageMarkOf(mark);
    if (kind != PageMark::None) gv_mark(static_cast<int>(kind), static_cast<double>(clock_.virtualUs) / 1000.0);
}

void WebHost::BeforeExit(int) { gv_speaker(0, gv_now(), static_cast<int>(clock_.Epoch())); }

void WebHost::EndProcess(int code) {
    gv_exit(code);
    // The program stops here: the runtime unwinds to the browser and no
    // call of the game ever resumes.
    emscripten_force_exit(code);
}

void WebHost::Fail(const std::string& message) {
    SetVideoMode(3);
    TextOut(message + "\n");
    Exit(kExitUsage);
}

}  // namespace host
