// The machine the game runs on: the VGA screen and colour table, the vertical
// retrace, the mouse driver, the BIOS keyboard, the PC speaker, the DOS clock,
// text-mode output and Ctrl-Break. Game code reaches the machine only through
// the free functions at the bottom of this header; a Host implementation (the
// SDL window or the headless runner) stands behind them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr uint32_t kVramSize = 65536;
constexpr int kPaletteBytes = 768;

// The retrace of mode 13h comes 70.086 times a second.
constexpr double kRetraceHz = 70.086;

// One key as the BIOS keeps it in its buffer, with the shift-state bytes
// (0040h:0017h and 0040h:0018h) as they stood when the key was pressed.
struct BiosKey {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    uint8_t flags17 = 0;  // bit 0/1: right/left Shift, bit 3: Alt
    uint8_t flags18 = 0;  // bit 1: left Alt
};

constexpr uint8_t kShiftFlag = 0x01;
constexpr uint8_t kAltFlag = 0x08;

struct TimeOfDay {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t hundredths = 0;
};

constexpr uint32_t kHundredthsPerDay = 24u * 360000u;

// The time of day as hundredths of a second since midnight, and back (any
// count is taken modulo one day).
uint32_t HundredthsOf(const TimeOfDay& t);
TimeOfDay TimeOfDayAt(uint64_t hundredths);
// "HH:MM:SS.CC" as hundredths of a second since midnight; false when the
// text is anything else.
bool ParseTimeOfDay(const std::string& text, uint32_t& hundredths);

// Virtual time, as the headless runner and the browser page keep it: only
// the game's waits move it on, so both play the same game.
// When retrace n begins, in microseconds: n * 10^9 / 70086.
int64_t RetraceTimeUs(uint64_t n);
// The last retrace tick at or before virtual time us.
uint64_t TickAt(int64_t us);
// The tick a wait for the retrace begun at virtual time us ends on.
inline uint64_t NextRetraceAt(int64_t us) { return TickAt(us) + 1; }
// The DOS clock at virtual time us of a run whose clock read
// startHundredths at virtual time 0.
TimeOfDay VirtualTimeOfDay(uint32_t startHundredths, int64_t us);

// A key buffer of the BIOS's size: 15 keys; further keys are dropped.
constexpr int kKeyBufferSize = 15;

class KeyBuffer {
public:
    bool Push(const BiosKey& k) {
        if (count_ >= kKeyBufferSize) return false;
        keys_[(head_ + count_) % kKeyBufferSize] = k;
        ++count_;
        return true;
    }
    bool Empty() const { return count_ == 0; }
    int Count() const { return count_; }
    BiosKey Pop() {
        BiosKey k = keys_[head_];
        head_ = (head_ + 1) % kKeyBufferSize;
        --count_;
        return k;
    }
    void Clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    BiosKey keys_[kKeyBufferSize];
    int head_ = 0;
    int count_ = 0;
};

// The mouse driver's state: position in screen pixels inside the range set.
struct MouseDriver {
    int16_t x = 0, y = 0;
    int16_t minX = 0, maxX = 639, minY = 0, maxY = 199;
    uint8_t buttons = 0;

    void Clamp() {
        if (x < minX) x = minX;
        if (x > maxX) x = maxX;
        if (y < minY) y = minY;
        if (y > maxY) y = maxY;
    }
};

class AnswerStream;  // host/answers.h

// Moments of the game a recording marks (and checks its state at). A human
// player's turn (the control panel, the Specials menu and its dialogs) lies
// between HumanTurnStart and HumanTurnEnd; a network game gives it to the
// machine that holds the player.
enum class GameMark : uint8_t { RoundStart, TurnStart, HumanTurnStart, HumanTurnEnd };

// The game calls the plain names (Now, KeyWaiting, WaitRetrace, ...). Each
// passes through the answer stream when one is attached (a recording, a
// playback, a network game), and otherwise straight to the machine: the Do*
// methods a host implements. Everything the game learns from outside comes
// through here, so a stream that records the answers can give them back.
class Host {
public:
    Host();
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Video memory (65,536 bytes at A000h) and the colour table (6-bit RGB).
    uint8_t vram[kVramSize];
    uint8_t colourTable[kPaletteBytes];
    // Set whenever the game writes video memory or the colour table, so a
    // host presents only what changed.
    bool dirty = true;

    // Mode 13h (graphics, clears the screen) or mode 3 (text).
    virtual void SetVideoMode(int mode) = 0;
    // Returns at the start of the next vertical retrace.
    void WaitRetrace();
    // Returns after ms milliseconds.
    void Wait(uint16_t ms);
    TimeOfDay Now();

    // BIOS keyboard: a key waiting, and reading one (blocking).
    bool KeyWaiting();
    BiosKey ReadKey();
    void FlushKeys();

    // Mouse driver: PollMouse brings x, y and buttons up to date.
    MouseDriver mouse;
    void PollMouse();

    // The configuration file: reads up to max bytes into bytes and returns
    // how many, or -1 when there is no file to read. Saving returns whether
    // the whole file was written.
    int ReadConfig(uint8_t* bytes, int max);
    bool SaveConfig(const uint8_t* bytes, int size);

    // PC speaker: hz above 18 sounds a square wave; 0 stops it.
    virtual void Speaker(uint16_t hz) = 0;
    // Told of every Tone, Silence and Wait the game makes (for logs).
    virtual void OnSound(const char* /*what*/, uint16_t /*value*/) {}

    // Text written to the text-mode screen / standard output.
    virtual void TextOut(const std::string& text) = 0;

    // A point where the game waits for input (a pass of a dialog loop).
    void IdlePoint();

    // The game waits for text typed into a field (a name, a number) and is
    // done with it: a host with a keyboard of its own on the screen shows it
    // meanwhile. Nothing the game learns, so no stream hears of it.
    virtual void TextField(bool /*typing*/) {}

    // The game tells of a moment worth marking (the stream hears of it
    // first, then the host's OnMark).
    void Mark(GameMark mark);
    virtual void OnMark(GameMark /*mark*/) {}

    // Ends the game for good (after it has done its part of leaving): the
    // stream hears of it, the host tidies up in BeforeExit, then EndProcess.
    [[noreturn]] void Exit(int code);
    virtual void BeforeExit(int /*code*/) {}
    // The one way a run ends: by default the process exits with code. A host
    // that cannot exit (a browser tab) or a test unwinds instead; it must not
    // return into the game.
    [[noreturn]] virtual void EndProcess(int code);

    // Heap limit for the memory check.
    uint32_t heapSize = 300000;

    // Attached by main() or a test; not owned.
    AnswerStream* stream = nullptr;

    // The machine's own answers, for a host to implement (and for a stream
    // to ask). A host calling its own waits from inside these uses the Do*
    // names too, so that a stream sees only the game's calls.
    virtual void DoWaitRetrace() = 0;
    virtual void DoWait(uint16_t ms) = 0;
    virtual TimeOfDay DoNow() = 0;
    virtual bool DoKeyWaiting() = 0;
    virtual BiosKey DoReadKey() = 0;
    virtual void DoFlushKeys() = 0;
    virtual void DoPollMouse() {}
    virtual void DoIdlePoint() {}
    // By default the file GORVANTA.CFG in the current directory.
    virtual int DoReadConfig(uint8_t* bytes, int max);
    virtual bool DoSaveConfig(const uint8_t* bytes, int size);
};

// The host in use. main() installs one before the game starts. Inline: the
// drawing layer asks for it at every pixel.
namespace detail {
extern Host* g_current;
[[noreturn]] void NoHostInstalled();
}  // namespace detail
inline Host& Current() {
    if (!detail::g_current) detail::NoHostInstalled();
    return *detail::g_current;
}
void Install(Host* h);

// Ctrl-Break: the game registers its handler; a host calls BreakPressed() when
// the user breaks (Ctrl+Break, closing the window, SIGINT). The handler never
// returns. The answer stream hears of it first (a playback ends instead);
// RunBreakHandler is the break itself, as a playback gives it back.
using BreakHandler = void (*)();
void SetBreakHandler(BreakHandler handler);
BreakHandler GetBreakHandler();
[[noreturn]] void BreakPressed();
[[noreturn]] void RunBreakHandler();

}  // namespace host
