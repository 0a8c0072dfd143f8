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
// Sleeps up to ms milliseconds, until the page has input for the game;
// returns 0 at once when it will not (a hidden tab).
int gv_sleep(double ms, double tick);  // waits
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
// The next change of the buttons held (a press, a release) the page heard
// of, in order; -1 when none is waiting.
int gv_next_buttons();
// Whether the player paused the game (Pause, a hidden tab), and the wait
// until the game goes on.
int gv_paused();
void gv_wait_unpaused();  // waits
void gv_speaker(int hz, double realMs, int epoch);
void gv_text_mode(int on);
void gv_text(const char* utf8);
int gv_config_read(uint8_t* bytes, int max);         // waits
int gv_config_save(const uint8_t* bytes, int size);  // waits
void gv_idle();
void gv_mark(int kind, double virtualMs);
void gv_exit(int code);
// A value of the page's address: its length in bytes (copied when it fits
// in size with its terminating zero), or -1 when the address has none.
int gv_query(const char* name, char* out, int size);
// Shows a line (UTF-8, as it is) on the page's text screen.
void gv_text_raw(const char* utf8);
// A field of the game waits for text (1) or no longer (0).
void gv_text_field(int typing);
// The page's local time of day, in hundredths of a second since midnight.
double gv_time_of_day();
}

namespace host {

namespace {
constexpr int kFramePixels = kScreenWidth * kScreenHeight;
// A long wait still looks at the page this often (a break, a hidden tab).
constexpr double kLongestNap = 50.0;
// The game waits for input and nothing has been shown, pressed, moved or
// heard for this long: the page sleeps until input comes, this long at most.
constexpr int64_t kQuietUs = 500000;
constexpr double kLongestSleep = 250.0;
}  // namespace

WebHost::WebHost() {
    std::memset(shownVram_, 0, sizeof shownVram_);
    std::memset(shownColours_, 0, sizeof shownColours_);
}

bool WebHost::Query(const char* name, std::string& value) {
    value.clear();
    const int n = gv_query(name, nullptr, 0);
    if (n < 0) return false;
    // Of any length: an address is as long as the browser lets it be.
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    gv_query(name, &buffer[0], n + 1);
    value.assign(buffer, 0, static_cast<size_t>(n));
    return true;
}

std::string WebHost::Query(const char* name) {
    std::string value;
    Query(name, value);
    return value;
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

bool WebHost::Present() {
    if (videoMode_ != 0x13) return false;
    if (!dirty && !forcePresent_) return false;
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // new one.
    if (!forcePresent_ && std::memcmp(shownVram_, vram, kFramePixels) == 0 &&
        std::memcmp(shownColours_, colourTable, kPaletteBytes) == 0)
        return false;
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
    return true;
}

bool WebHost::CatchingUp() const { return clock_.RealMsOf(clock_.virtualUs) < wokeAtMs_; }

void WebHost::PumpEvents() {
    // Input that came while the page slept counts from the sleep's end.
    if (CatchingUp()) return;
    if (gv_take_break()) {
        quietSinceUs_ = clock_.virtualUs;
        BreakPressed();
    }
    char code[32], key[32];
    for (;;) {
        const int modifiers = gv_next_key(code, sizeof code, key, sizeof key);
        if (modifiers < 0) break;
        quietSinceUs_ = clock_.virtualUs;
        BiosKey k;
        if (WebKeyToBios(code, key, static_cast<unsigned>(modifiers), k)) keys_.Push(k);
    }
    for (int b = gv_next_buttons(); b >= 0; b = gv_next_buttons()) latch_.Set(static_cast<uint8_t>(b & 7));
}

void WebHost::YieldToPage() {
    clock_.Yielded();
    const bool inputWait = inputWait_;
    inputWait_ = false;
    // A retrace slept through: the game sees it as it was, at once.
    if (CatchingUp()) return;
    if (Present()) quietSinceUs_ = clock_.virtualUs;
    // Paused: the game's clock stands still until the player goes on; the
    // time paused is time the game does not see.
    while (gv_paused()) gv_wait_unpaused();
    const double tick = static_cast<double>(TickAt(clock_.virtualUs));
    auto quiet = [&] {
        return inputWait && !playback && speakerHz_ == 0 && mouse.buttons == 0 &&
               clock_.virtualUs - quietSinceUs_ >= kQuietUs;
    };
    if (quiet()) {
        // Input already waiting on the page ends the quiet.
        PumpEvents();
        DoPollMouse();
    }
    if (quiet() && gv_sleep(kLongestSleep, tick)) {
        // The game waits for input and nothing has happened for a while:
        // no wake-ups at retraces that would only find that out again. The
        // retraces due meanwhile come now, one after the other, each seeing
        // the page as it was (as the game's clock has them, exactly as if
        // the page had woken for each); input counts from now on.
        wokeAtMs_ = gv_now();
        if (CatchingUp()) return;
    }
    double ahead = clock_.AheadMs(gv_now());
    if (ahead <= 0.0) {
        // Behind real time: only the browser's turn.
        gv_yield(0.0, tick);
        PumpEvents();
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
    if (CatchingUp()) return;
    const MouseDriver before = mouse;
    int area[4] = {0, 0, 0, 0};
    const int buttons = gv_mouse(area);
    if (buttons >= 0) {
        WindowToScreen(area[0], area[1], area[2], area[3], mouse, mouse.x, mouse.y);
    } else {
        mouse.Clamp();
    }
    mouse.buttons = latch_.Look(TickAt(clock_.virtualUs));
    if (mouse.x != before.x || mouse.y != before.y || mouse.buttons != before.buttons) quietSinceUs_ = clock_.virtualUs;
}

void WebHost::DoIdlePoint() {
    inputWait_ = true;
    // What the page shows at an idle point is the picture the game has
    // drawn up to it (a retrace slept through shows nothing).
    if (!CatchingUp() && Present()) quietSinceUs_ = clock_.virtualUs;
    gv_idle();
}

int WebHost::DoReadConfig(uint8_t* bytes, int max) { return gv_config_read(bytes, max); }

bool WebHost::DoSaveConfig(const uint8_t* bytes, int size) { return gv_config_save(bytes, size) != 0; }

void WebHost::Speaker(uint16_t hz) {
    speakerHz_ = hz;
    quietSinceUs_ = clock_.virtualUs;
    // The change sounds at the real time its virtual time is due.
    gv_speaker(hz, clock_.RealMsOf(clock_.virtualUs), static_cast<int>(clock_.Epoch()));
}

void WebHost::TextOut(const std::string& text) { gv_text(Cp437ToUtf8(text).c_str()); }

void WebHost::TextField(bool typing) { gv_text_field(typing ? 1 : 0); }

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

void WebHost::Fail(const std::string& message) { End(message, kExitUsage); }

void WebHost::End(const std::string& message, int code) {
    SetVideoMode(3);
    // As it is: a URL shows as the player typed it.
    gv_text_raw((message + "\n").c_str());
    Exit(code);
}

}  // namespace host
