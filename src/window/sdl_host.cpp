#include "window/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/exit_codes.h"
#include "host/geometry.h"
#include "window/display_lost.h"
#include "window/events.h"
#include "window/game_clock.h"
#include "window/pacing.h"
#include "window/presenter.h"
#include "window/speaker.h"
#include "window/window_manager.h"
#include "window/window_state.h"

namespace host {

namespace {
// Why no window system answered, in a few words.
std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display to show it on (DISPLAY is not set)";
    return std::string("the display ") + display + " does not answer";
}

constexpr int16_t kSpeakerVolume = 2600;  // a little under -20 dB full scale

// A remembered place counts only while some display still shows the
// window's top edge.
bool PlaceIsOnADisplay(int x, int y, int w) {
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        if (x + w > b.x + 32 && x < b.x + b.w - 32 && y >= b.y - 8 && y < b.y + b.h - 32) return true;
    }
    return false;
}
}  // namespace

}  // namespace host

// Drawn at build time from the application icon's text art.
extern const int kWindowIconSize;
extern const uint8_t kWindowIcon[];

namespace host {

struct SdlHost::Impl {
    SdlOptions options;
    bool videoUp = false;
    SDL_Window* window = nullptr;
    bool fullscreen = false;
    // Full screen made by hand: no window manager would act on SDL's request.
    bool fullscreenByHand = false;
    // The window's size and place before it went full screen, to go back to
    // and to remember.
    int windowedW = 0, windowedH = 0;
    bool windowedPlaceKnown = false;
    int windowedX = 0, windowedY = 0;
    // A window manager places a new window's frame where the window was
    // asked to be, so the picture lands a frame's width and title's height
    // off: the window is moved once to the place asked for, when the manager
    // has framed it (within a few seconds of the opening).
    bool placePending = false;
    SteadyClock::time_point placeUntil;

    RetraceGrid grid;
    int64_t fixedClock = -1;  // hundredths of a second since midnight
    bool clockStarted = false;
    SteadyClock::time_point clockStart;
    SteadyClock::time_point lastPump;
    bool eventsWake = false;  // the video driver can sleep until an event
    uint64_t idleWaits = 0;
    // The game is waiting for input (a dialog's pass, a key read): only then
    // may a retrace wait sleep until an event. A flight off the screen or a
    // fade that changes nothing also presents nothing, but must keep time.
    bool inputWait = false;
    uint64_t lastPresentTick = ~0ull;

    SdlSpeaker speaker;
    // The sound device opens beside the game once the first picture is up
    // (finding a sound card can take a few hundred milliseconds): wanted
    // until then, opening while the thread runs. Until it is joined only
    // that thread touches the speaker; a silence meanwhile has nothing to
    // silence, a tone waits for it.
    bool audioWanted = false;
    bool audioOpening = false;
    // Gamepads too are looked for once the first picture is up: finding
    // them reads the system's device lists (udev) before any picture.
    bool gamepadsWanted = false;
    std::atomic<bool> audioDone{false};
    // An SDL thread: SDL frees what it keeps for a thread of its own.
    SDL_Thread* audioOpener = nullptr;

    void StartAudio();
    // The speaker is the game's own again: nothing opens it now. wait:
    // wait for a device being opened (and open one still wanted).
    bool AudioSettled(bool wait);
    void SetSpeaker(uint16_t hz, int64_t stampUs);

    // The game's clock, in steady-clock microseconds: where its last wait
    // ended (the retrace it waited for, the end of a Wait). Speaker changes
    // are stamped with it, so the time the game spends between waits does
    // not jitter the sound.
    int64_t gameUs = 0;
    uint16_t speakerHz = 0;  // what the game last set

    // The window's own controls (pause, fast, help, volume, playback keys)
    // and the game's clock they steer.
    WindowControls controls;
    GameClock clock;
    RetraceGrid presentGrid;  // real time: the monitor's pace
    bool holding = false;
    std::string settingsPath;
    WindowSettings settings;
    std::string title = "Gorvanta";
    // A network game's service.
    std::function<void()> serveNetwork;

    // The picture put on the window, and the events that come from it.
    Presenter presenter;
    WindowEvents events{controls, window};

    // The last present or event: after half a second of neither, a retrace
    // wait sleeps until an event comes instead (see DoWaitRetrace).
    SteadyClock::time_point LastActivity() const { return std::max(events.lastActivity, presenter.LastPresent()); }
};

namespace {
int64_t Microseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// SDL's audio and the default device, or silence when there is none.
void OpenAudio(SdlSpeaker& speaker) {
    // Sound libraries complain on standard error about machines without a
    // sound card; for the game that only means silence. Standard error is
    // held meanwhile, so that a line the game writes to it beside this
    // waits instead of going the same way.
    flockfile(stderr);
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, 2);
        close(devNull);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // No device: the game plays on in silence.
        if (!speaker.Open(kSpeakerVolume)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (savedStderr >= 0) {
        std::fflush(stderr);
        dup2(savedStderr, 2);
        close(savedStderr);
    }
    funlockfile(stderr);
}
}  // namespace

void SdlHost::Impl::StartAudio() {
    if (!audioWanted) return;
    audioWanted = false;
    audioOpening = true;
    audioDone = false;
    audioOpener = SDL_CreateThread(
        [](void* data) {
            Impl& m = *static_cast<Impl*>(data);
            OpenAudio(m.speaker);
            m.audioDone = true;
            return 0;
        },
        "gorvanta-audio", this);
    if (!audioOpener) {
        // No thread: opened here and now, after the picture all the same.
        OpenAudio(speaker);
        audioOpening = false;
    }
}

bool SdlHost::Impl::AudioSettled(bool wait) {
    if (wait) StartAudio();
    if (!audioOpening) return true;
    if (!wait && !audioDone) return false;
    SDL_WaitThread(audioOpener, nullptr);
    audioOpener = nullptr;
    audioOpening = false;
    return true;
}

void SdlHost::Impl::SetSpeaker(uint16_t hz, int64_t stampUs) {
    const bool tone = hz != 0 && hz <= SquareWave::kHighestAudibleHz;
    // No device yet means no sound yet: only a tone needs one.
    if (!AudioSettled(tone)) return;
    speaker.Set(hz, stampUs);
}

SdlHost::SdlHost() : impl_(new Impl) {
    impl_->events.onAction = [this](WindowAction action) { DoWindowAction(static_cast<int>(action)); };
    impl_->events.onExposed = [this] { impl_->presenter.Refresh(); };
}

SdlHost::~SdlHost() {
    CloseWindow();
    impl_->audioWanted = false;
    impl_->AudioSettled(true);
    impl_->speaker.Close();
    if (impl_->videoUp) SDL_Quit();
    delete impl_;
}

bool SdlHost::Open(const SdlOptions& options) {
    impl_->options = options;
    if (options.catchSigint) WindowEvents::CatchSignals();
    // Keep the desktop's compositor: it is what prevents tearing without
    // tying our presents to the monitor's refresh.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gorvanta: cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    // Without a display SDL settles on a driver that draws nowhere; the game
    // would run unseen. Only a run that asks for one gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
        SDL_Quit();
        std::fprintf(stderr, "gorvanta: cannot open a window: %s\n", NoDisplayReason().c_str());
        return false;
    }
    if (driver && std::strcmp(driver, "x11") == 0) EndWhenTheDisplayIsLost();
    impl_->videoUp = true;
    // X11 and Wayland can sleep in the display connection until an event
    // comes; other drivers would poll every millisecond instead. (SDL's
    // offscreen driver polls too, but only tests use it, and they check the
    // sleep through it.)
    impl_->eventsWake = driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0 ||
                                   std::strcmp(driver, "offscreen") == 0);
    // Pacing suffers first on a busy machine; refused (no permission) is fine.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    if (const char* log = std::getenv("GORVANTA_FRAME_LOG")) impl_->presenter.OpenFrameLog(log);
    if (const char* clock = std::getenv("GORVANTA_CLOCK")) {
        unsigned h = 0, m = 0, sec = 0, c = 0;
        if (std::sscanf(clock, "%u:%u:%u.%u", &h, &m, &sec, &c) == 4 && h < 24 && m < 60 && sec < 60 && c < 100)
            impl_->fixedClock = ((static_cast<int64_t>(h) * 60 + m) * 60 + sec) * 100 + c;
    }
    UseFineTimers();
    const SteadyClock::time_point start = SteadyClock::now();
    impl_->grid = RetraceGrid(start);
    impl_->presentGrid = RetraceGrid(start);
    impl_->clock = GameClock(start);
    impl_->gameUs = Microseconds(start);
    impl_->events.lastActivity = start;
    impl_->settingsPath = options.rememberWindow ? WindowSettingsPath() : std::string();
    impl_->settings = LoadWindowSettings(impl_->settingsPath);
    impl_->controls.SetVolume(impl_->settings.volume);
    impl_->controls.pauseOnFocusLoss = impl_->settings.pauseOnFocusLoss;
    impl_->gamepadsWanted = options.gamepads;
    // The sound device and the gamepads come after the first picture (the
    // sound device sooner with the first tone, should one come before it):
    // the picture needs none of them.
    impl_->speaker.SetGain(impl_->controls.Gain());
    impl_->audioWanted = options.audio;
    return true;
}

void SdlHost::OpenWindow() {
    int w = impl_->options.width;
    int h = impl_->options.height;
    const WindowSettings& saved = impl_->settings;
    if ((w <= 0 || h <= 0) && saved.width > 0) {
        w = saved.width;
        h = saved.height;
    }
    if (w <= 0 || h <= 0) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
        // Leave room for the title bar.
        InitialWindowSize(usable.w, usable.h - 48, w, h);
    }
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED), y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const bool placed = saved.hasPlace && PlaceIsOnADisplay(saved.x, saved.y, w);
    if (placed) {
        x = saved.x;
        y = saved.y;
    }
    impl_->window = SDL_CreateWindow(impl_->title.c_str(), x, y, w, h, SDL_WINDOW_RESIZABLE);
    if (!impl_->window) {
        std::fprintf(stderr, "gorvanta: cannot open a window: %s\n", SDL_GetError());
        return;
    }
    impl_->fullscreenByHand = false;
    impl_->windowedW = w;
    impl_->windowedH = h;
    impl_->windowedPlaceKnown = placed;
    impl_->windowedX = x;
    impl_->windowedY = y;
    impl_->placePending = placed;
    impl_->placeUntil = SteadyClock::now() + std::chrono::seconds(5);
    SDL_SetWindowMinimumSize(impl_->window, kScreenWidth, kScreenHeight * 6 / 5);
    // The icon's art blown up to 64 pixels without smoothing: desktops show
    // window icons at 32 to 64 pixels and would blur a small one.
    const int iconScale = kWindowIconSize > 0 && kWindowIconSize < 64 ? 64 / kWindowIconSize : 1;
    const int iconSize = kWindowIconSize * iconScale;
    std::vector<uint8_t> iconPixels(static_cast<size_t>(iconSize) * static_cast<size_t>(iconSize) * 4);
    for (int iy = 0; iy < iconSize; ++iy)
        for (int ix = 0; ix < iconSize; ++ix)
            std::memcpy(&iconPixels[static_cast<size_t>(iy * iconSize + ix) * 4],
                        &kWindowIcon[static_cast<size_t>((iy / iconScale) * kWindowIconSize + ix / iconScale) * 4], 4);
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(iconPixels.data(), iconSize, iconSize, 32, iconSize * 4,
                                                               SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(impl_->window, icon);
        SDL_FreeSurface(icon);
    }
    if (!impl_->presenter.Attach(impl_->window)) return;
    // The game draws its own pointer.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    impl_->fullscreen = false;
    impl_->presenter.Refresh();
    if (saved.fullscreen) ToggleFullscreen();
}

void SdlHost::CloseWindow() {
    SaveSettings();
    impl_->presenter.Detach();
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    impl_->window = nullptr;
}

void SdlHost::SetVideoMode(int mode) {
    if (mode == 0x13) {
        if (!impl_->window) OpenWindow();
        impl_->presenter.Refresh();
        dirty = true;
    } else if (!impl_->controls.playback) {
        // Text mode: the window goes, text goes to standard output. A
        // playback's window stays: its verdict shows over the last picture.
        CloseWindow();
    }
}

void SdlHost::Present() { impl_->presenter.Present(vram, colourTable, dirty, impl_->controls); }

void SdlHost::PresentOncePerRetrace() {
    // Like a monitor: at most one new picture per retrace, however often the
    // game waits in between (a flight waits a millisecond per step).
    uint64_t next = impl_->presentGrid.NextAfter(SteadyClock::now());
    if (next == impl_->lastPresentTick) return;
    impl_->lastPresentTick = next;
    Present();
    if (impl_->presenter.Presents() == 0) return;
    impl_->StartAudio();
    if (impl_->gamepadsWanted) {
        impl_->gamepadsWanted = false;
        impl_->events.OpenGamepads();
    }
}

void SdlHost::DoWaitRetrace() {
    // Present first: whatever it costs comes out of the wait, not the game's
    // time, and the picture is up by the time the retrace begins.
    PresentOncePerRetrace();
    RestAudioWhenSilent();
    Impl& m = *impl_;
    const bool inputWait = m.inputWait;
    m.inputWait = false;
    if (inputWait && m.eventsWake && m.window && m.AudioSettled(false) && !m.speaker.DeviceOpen() &&
        SteadyClock::now() - m.LastActivity() >= std::chrono::milliseconds(500) &&
        !(SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0)) {
        // Nothing shown, heard or done for half a second: the game waits
        // for the player. Sleep until an event comes, or a fifth of a
        // second, and let that be the retrace: no 70 wake-ups a second for
        // a picture that does not change. (A real event: with a null
        // pointer SDL leaves a marker that hides the next key from a poll.)
        // Not with a joystick plugged in: SDL's wait then looks for its
        // events every millisecond, dearer than the retraces' own pace.
        ++m.idleWaits;
        m.events.SleepUntilEvent(200);
        m.gameUs = Microseconds(SteadyClock::now());
        PumpEvents();
        return;
    }
    // The retraces lie on the game's clock (faster while hurried); the
    // speaker hears of the real moment each one comes.
    const GameClock& clock = m.clock;
    const SteadyClock::time_point tick = clock.RealFor(m.grid.Tick(m.grid.NextAfter(clock.GameNow())));
    SleepUntil(tick);
    m.gameUs = Microseconds(tick);
    PumpEvents();
}

void SdlHost::DoWait(uint16_t ms) {
    // Counted from where the game's clock stands (the end of its last wait)
    // while the game keeps up, so that a late wake-up on a busy machine does
    // not stretch the next tone of a sweep; from now once it has fallen
    // behind, so that it never races to catch up. On the game's clock, so a
    // pause stops the wait and F11 shortens it.
    const GameClock& clock = impl_->clock;
    const SteadyClock::time_point last{
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::microseconds(impl_->gameUs))};
    SteadyClock::time_point end = clock.GameAt(WaitStart(last, SteadyClock::now())) + std::chrono::milliseconds(ms);
    PumpEvents();
    PresentOncePerRetrace();
    for (;;) {
        // A long wait keeps the window alive and the picture current.
        SteadyClock::time_point tick = impl_->grid.Tick(impl_->grid.NextAfter(clock.GameNow()));
        if (tick >= end) break;
        SleepUntil(clock.RealFor(tick));
        PumpEvents();
        PresentOncePerRetrace();
    }
    RestAudioWhenSilent();
    const SteadyClock::time_point realEnd = clock.RealFor(end);
    SleepUntil(realEnd);
    impl_->gameUs = Microseconds(realEnd);
    PumpEvents();
}

TimeOfDay SdlHost::DoNow() {
    if (impl_->fixedClock >= 0) {
        // A run that starts at a given time of day (GORVANTA_CLOCK): the
        // first reading, the one that seeds the game, is that time exactly.
        if (!impl_->clockStarted) {
            impl_->clockStarted = true;
            impl_->clockStart = impl_->clock.GameNow();
        }
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(impl_->clock.GameNow() - impl_->clockStart);
        return TimeOfDayAt(static_cast<uint64_t>(impl_->fixedClock) + static_cast<uint64_t>(elapsed.count()) / 10);
    }
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    // The time of day runs on the game's clock too: ahead of the wall clock
    // after fast running, behind it after a pause.
    const int64_t offset = std::chrono::duration_cast<std::chrono::nanoseconds>(impl_->clock.Offset()).count();
    if (offset != 0) {
        const int64_t ns = static_cast<int64_t>(ts.tv_nsec) + offset % 1000000000;
        ts.tv_sec += static_cast<std::time_t>(offset / 1000000000 + (ns < 0 ? -1 : ns >= 1000000000 ? 1 : 0));
        ts.tv_nsec = static_cast<long>((ns % 1000000000 + 1000000000) % 1000000000);
    }
    std::time_t secs = ts.tv_sec;
    std::tm local{};
    localtime_r(&secs, &local);
    TimeOfDay t;
    t.hours = static_cast<uint8_t>(local.tm_hour);
    t.minutes = static_cast<uint8_t>(local.tm_min);
    t.seconds = static_cast<uint8_t>(local.tm_sec);
    t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
    return t;
}

void SdlHost::ToggleFullscreen() {
    Impl& m = *impl_;
    if (!m.window) return;
    m.fullscreen = !m.fullscreen;
    if (m.fullscreen) {
        // The place is the one asked for until the manager has put the
        // window there.
        SDL_GetWindowSize(m.window, &m.windowedW, &m.windowedH);
        if (!m.placePending) SDL_GetWindowPosition(m.window, &m.windowedX, &m.windowedY);
        m.windowedPlaceKnown = true;
        m.placePending = false;
        if (WindowManagerPresent(m.window)) {
            SDL_SetWindowFullscreen(m.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            // Nobody would act on the request: the window covers its
            // display by itself.
            SDL_Rect b{};
            const int display = SDL_GetWindowDisplayIndex(m.window);
            if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &b) == 0) {
                m.fullscreenByHand = true;
                SDL_SetWindowPosition(m.window, b.x, b.y);
                SDL_SetWindowSize(m.window, b.w, b.h);
                SDL_RaiseWindow(m.window);
            } else {
                m.fullscreen = false;
            }
        }
    } else {
        if (m.fullscreenByHand)
            m.fullscreenByHand = false;
        else
            SDL_SetWindowFullscreen(m.window, 0);
        // Not every window manager gives the old size and place back by
        // itself.
        SDL_SetWindowSize(m.window, m.windowedW, m.windowedH);
        if (m.windowedPlaceKnown) {
            SDL_SetWindowPosition(m.window, m.windowedX, m.windowedY);
            // A manager that frames the window again only now puts the
            // frame there.
            m.placePending = true;
            m.placeUntil = SteadyClock::now() + std::chrono::seconds(5);
        }
    }
    m.presenter.Refresh();
}

std::string SdlHost::Screenshot(bool asSeen) { return host::Screenshot(vram, colourTable, asSeen, impl_->controls); }

void SdlHost::PumpEventsSoon() {
    // A dialog pass asks for the mouse three times and for keys once; one
    // look at the window system per millisecond is plenty.
    if (SteadyClock::now() - impl_->lastPump >= std::chrono::milliseconds(1)) PumpEvents();
}

void SdlHost::PumpEvents() {
    impl_->lastPump = SteadyClock::now();
    WindowEvents::BreakOnSignal();
    impl_->events.HandleWaiting();
    KeepThePlaceAskedFor();
    impl_->events.PadTick();
    ServeNetwork();
    HoldWhileHeld();
}

void SdlHost::ServeNetwork() {
    if (impl_->serveNetwork) impl_->serveNetwork();
}

void SdlHost::SetNetworkGame(std::function<void()> serve) {
    impl_->serveNetwork = std::move(serve);
    impl_->controls.pauseOnFocusLoss = false;
    impl_->controls.FocusGained();
}

void SdlHost::SetNetworkLines(const std::vector<std::string>& centre, const std::string& bottom) {
    impl_->presenter.SetNetworkLines(centre, bottom);
}

void SdlHost::Notice(const std::string& text) { impl_->controls.ShowMessage(text, SteadyClock::now()); }

void SdlHost::SetInvite(const std::string& code, const std::string& relay, bool overPicture) {
    impl_->controls.SetInvite(code, relay, overPicture);
}

bool SdlHost::CopyInvite() {
    WindowControls& controls = impl_->controls;
    if (controls.InviteCode().empty()) return false;
    if (SDL_SetClipboardText(controls.InviteCommand().c_str()) != 0) {
        controls.ShowMessage("Cannot copy the invite: " + std::string(SDL_GetError()).substr(0, 40),
                             SteadyClock::now());
        return false;
    }
    controls.ShowMessage("Invite copied to the clipboard", SteadyClock::now());
    return true;
}

void SdlHost::OnMark(GameMark mark) { impl_->events.computersPlay = mark == GameMark::TurnStart; }

void SdlHost::DoWindowAction(int action) {
    Impl& m = *impl_;
    switch (static_cast<WindowAction>(action)) {
        case WindowAction::Screenshot: Screenshot(false); break;
        case WindowAction::ScreenshotSeen: Screenshot(true); break;
        case WindowAction::Fullscreen: ToggleFullscreen(); break;
        case WindowAction::StopPlayback:
            if (onStopPlayback) onStopPlayback();
            break;
        case WindowAction::CopyInvite: CopyInvite(); break;
        case WindowAction::None:
        case WindowAction::ToGame: break;
    }
    m.speaker.SetGain(m.controls.Gain());
    ApplyRate();
}

void SdlHost::ApplyRate() {
    Impl& m = *impl_;
    const double rate = m.controls.Rate();
    if (std::fabs(rate - m.clock.Rate()) > 1e-9) m.clock.SetRate(rate);
}

void SdlHost::HoldWhileHeld() {
    Impl& m = *impl_;
    ApplyRate();
    if (m.holding || !m.controls.Held()) return;
    m.holding = true;
    if (onHold) onHold(true);
    // The speaker stops with the game and sounds on where it was.
    if (m.speakerHz) m.SetSpeaker(0, SdlSpeaker::NowUs());
    while (m.controls.Held()) {
        ServeNetwork();
        Present();
        const SteadyClock::time_point now = SteadyClock::now();
        const SteadyClock::time_point wake = m.controls.OverlayChangesAt(now);
        int timeout = 250;
        if (wake != SteadyClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
            if (left < timeout) timeout = left < 1 ? 1 : static_cast<int>(left);
        }
        m.events.WaitAndHandle(timeout);
        KeepThePlaceAskedFor();
        RestAudioWhenSilent();
        m.events.PadTick();
        WindowEvents::BreakOnSignal();
    }
    m.holding = false;
    if (onHold) onHold(false);
    m.events.lastActivity = SteadyClock::now();
    m.gameUs = Microseconds(SteadyClock::now());
    if (m.speakerHz) m.SetSpeaker(m.speakerHz, m.gameUs);
    m.presenter.Refresh();
    ApplyRate();
}

void SdlHost::SetPlayback(bool on) { impl_->controls.playback = on; }

void SdlHost::SetTitle(const std::string& title) {
    impl_->title = title;
    if (impl_->window) SDL_SetWindowTitle(impl_->window, title.c_str());
}

void SdlHost::HoldUntilClosed(const std::string& what, const std::vector<std::string>& details, int code) {
    Impl& m = *impl_;
    stream = nullptr;
    // Over the last picture, in a window opened again if the game had gone
    // to text mode already.
    ShowEnd(what, "Esc closes the window", details);
    if (m.window) {
        // Esc (or closing the window) ends it; every other window key still
        // works, and nothing reaches the game, which is over.
        onStopPlayback = nullptr;
        SetBreakHandler(nullptr);
        m.events.WaitForClosing([this] { Present(); });
    }
    Exit(code);
}

void SdlHost::ShowEnd(const std::string& what, const std::string& hint, const std::vector<std::string>& details) {
    Impl& m = *impl_;
    if (!m.window) SetVideoMode(0x13);
    SetTitle("Gorvanta - " + what);
    m.controls.Finished(what, hint, details);
    ApplyRate();
}

bool SdlHost::Held() const { return impl_->controls.Held(); }
double SdlHost::ClockRate() const { return impl_->clock.Rate(); }
bool SdlHost::HelpShown() const { return impl_->controls.HelpShown(); }
int SdlHost::Volume() const { return impl_->controls.Volume(); }
int SdlHost::GamepadCount() const { return impl_->events.GamepadCount(); }

std::vector<std::string> SdlHost::OverlayLines() const {
    std::vector<std::string> lines;
    for (const WindowControls::Box& b : impl_->presenter.Boxes(impl_->controls, SteadyClock::now()))
        lines.insert(lines.end(), b.lines.begin(), b.lines.end());
    return lines;
}

void SdlHost::SaveSettings() {
    Impl& m = *impl_;
    // Only a window that was there has anything to remember.
    if (m.settingsPath.empty() || !m.window) return;
    WindowSettings& s = m.settings;
    s.fullscreen = m.fullscreen;
    // In full screen, the size and place it had before; while a window
    // manager has yet to place it, the place it was asked to take.
    if (!m.fullscreen) {
        SDL_GetWindowSize(m.window, &m.windowedW, &m.windowedH);
        if (!m.placePending) {
            SDL_GetWindowPosition(m.window, &m.windowedX, &m.windowedY);
            m.windowedPlaceKnown = true;
        }
    }
    if (m.windowedPlaceKnown) {
        s.x = m.windowedX;
        s.y = m.windowedY;
        s.hasPlace = true;
    }
    if (m.windowedW >= 320 && m.windowedH >= 240) {
        s.width = m.windowedW;
        s.height = m.windowedH;
    }
    s.volume = m.controls.Volume();
    SaveWindowSettings(m.settingsPath, s);
}

void SdlHost::KeepThePlaceAskedFor() {
    Impl& m = *impl_;
    if (!m.placePending) return;
    if (!m.window || m.fullscreen || SteadyClock::now() > m.placeUntil) {
        m.placePending = false;
        return;
    }
    // Until the manager has framed the window its frame is unknown, and the
    // window may not be where the manager will put it.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m.window, &top, &left, &bottom, &right) != 0 || (top == 0 && left == 0)) return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(m.window, &x, &y);
    if (x == m.windowedX && y == m.windowedY) {
        m.placePending = false;
    } else if (x == m.windowedX + left && y == m.windowedY + top) {
        // The frame stands where the window asked to be: SDL now counts
        // the frame in.
        m.placePending = false;
        SDL_SetWindowPosition(m.window, m.windowedX, m.windowedY);
    }
}

bool SdlHost::DoKeyWaiting() {
    PumpEventsSoon();
    return !impl_->events.keys.Empty();
}

BiosKey SdlHost::DoReadKey() {
    while (!DoKeyWaiting()) {
        impl_->inputWait = true;
        DoWaitRetrace();
    }
    return impl_->events.keys.Pop();
}

void SdlHost::DoIdlePoint() { impl_->inputWait = true; }

void SdlHost::DoFlushKeys() {
    // Keys typed up to now count as waiting, so they go too.
    PumpEvents();
    impl_->events.keys.Clear();
}

void SdlHost::DoPollMouse() {
    PumpEventsSoon();
    impl_->events.LookAtMouse(mouse, TickAt(impl_->gameUs));
}

void SdlHost::Speaker(uint16_t hz) {
    // At the game's time, not the moment of the call.
    impl_->speakerHz = hz;
    impl_->SetSpeaker(hz, impl_->gameUs);
    if (std::FILE* log = impl_->presenter.FrameLog())
        std::fprintf(log, "S %u %lld\n", hz, static_cast<long long>(impl_->gameUs));
}

void SdlHost::RestAudioWhenSilent() {
    // A device wakes the process a hundred times a second even when paused
    // (its thread renders silence); after a second of silence it is closed.
    if (impl_->AudioSettled(false)) impl_->speaker.Rest();
}

void SdlHost::TextOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void SdlHost::BeforeExit(int) {
    CloseWindow();
    impl_->audioWanted = false;
    impl_->AudioSettled(true);
    impl_->speaker.Close();
    if (impl_->videoUp) SDL_Quit();
    impl_->videoUp = false;
    // The farewell (or the memory report) is the game's last word: a full
    // disk or a closed pipe must not pass for success.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gorvanta: the farewell could not be written to standard output: %s\n",
                     errno ? std::strerror(errno) : "write error");
        EndProcess(kExitOutputLost);
    }
}

SDL_Window* SdlHost::Window() const { return impl_->window; }
bool SdlHost::Fullscreen() const { return impl_->fullscreen; }
bool SdlHost::AudioOpen() const { return impl_->AudioSettled(true) && impl_->speaker.Available(); }
bool SdlHost::AudioDeviceRunning() const { return impl_->AudioSettled(true) && impl_->speaker.DeviceOpen(); }
uint64_t SdlHost::Presents() const { return impl_->presenter.Presents(); }
std::chrono::steady_clock::time_point SdlHost::LastPresent() const { return impl_->presenter.LastPresent(); }
uint64_t SdlHost::IdleWaits() const { return impl_->idleWaits; }

std::string SdlHost::RendererName() const { return impl_->presenter.RendererName(); }

}  // namespace host
