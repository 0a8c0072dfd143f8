#include "window/sdl_host.h"
#include "window/sdl_host_impl.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/exit_codes.h"
#include "window/display_lost.h"
#include "window/frame.h"
#include "window/game_clock.h"
#include "window/gamepad.h"
#include "host/geometry.h"
#include "window/keys.h"
#include "window/overlay.h"
#include "window/pacing.h"
#include "window/scaler.h"
#include "window/speaker.h"
#include "window/window_keys.h"
#include "window/window_state.h"

namespace host {

volatile std::sig_atomic_t g_sigint = 0;

namespace {
void OnSigint(int) { g_sigint = 1; }

// Why no window system answered, in a few words.
std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display to show it on (DISPLAY is not set)";
    return std::string("the display ") + display + " does not answer";
}

// The game's last text never reached standard output.
constexpr int16_t kSpeakerVolume = 2600;  // a little under -20 dB full scale

bool OpenGlIsEmulated(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    GetString getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    const char* text = reinterpret_cast<const char*>(name);
    return std::strstr(text, "llvmpipe") || std::strstr(text, "softpipe") || std::strstr(text, "Software") ||
           std::strstr(text, "swrast");
}

// A GPU the renderer could use shows up as a render node. Without one an
// OpenGL renderer can only be drawn by the CPU, and merely trying costs a
// second and tens of megabytes at start-up.
bool RenderNodePresent() {
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
    closedir(dir);
    return found;
}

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

SdlHost::SdlHost() : impl_(new Impl) {}

SdlHost::~SdlHost() {
    CloseWindow();
    impl_->speaker.Close();
    if (impl_->videoUp) SDL_Quit();
    delete impl_;
}

bool SdlHost::Open(const SdlOptions& options) {
    impl_->options = options;
    if (options.catchSigint) {
        // Our own handler: SDL's would only queue a quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSigint);
    }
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
    impl_->lastActivity = start;
    impl_->settingsPath = options.rememberWindow ? WindowSettingsPath() : std::string();
    impl_->settings = LoadWindowSettings(impl_->settingsPath);
    impl_->controls.SetVolume(impl_->settings.volume);
    impl_->controls.pauseOnFocusLoss = impl_->settings.pauseOnFocusLoss;
    if (options.gamepads) impl_->pads.Open();

    // Sound libraries complain on standard error about machines without a
    // sound card; for the game that only means silence.
    int savedStderr = -1;
    if (options.audio) {
        std::fflush(stderr);
        savedStderr = dup(2);
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 2);
            close(devNull);
        }
    }
    if (options.audio && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // No device: the game plays on in silence.
        if (!impl_->speaker.Open(kSpeakerVolume)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        impl_->speaker.SetGain(impl_->controls.Gain());
    }
    if (savedStderr >= 0) {
        std::fflush(stderr);
        dup2(savedStderr, 2);
        close(savedStderr);
    }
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
    if (saved.hasPlace && PlaceIsOnADisplay(saved.x, saved.y, w)) {
        x = saved.x;
        y = saved.y;
    }
    impl_->window = SDL_CreateWindow(impl_->title.c_str(), x, y, w, h, SDL_WINDOW_RESIZABLE);
    if (!impl_->window) {
        std::fprintf(stderr, "gorvanta: cannot open a window: %s\n", SDL_GetError());
        return;
    }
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
    impl_->surfaceMode = false;
    impl_->surface = nullptr;
    if (RenderNodePresent()) {
        impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        SDL_RendererInfo probe{};
        if (impl_->renderer &&
            (OpenGlIsEmulated(impl_->renderer) ||
             (SDL_GetRendererInfo(impl_->renderer, &probe) == 0 && (probe.flags & SDL_RENDERER_SOFTWARE)))) {
            // OpenGL drawn by the CPU (a virtual display, no GPU driver),
            // or a software renderer, is much slower than our own scaler
            // drawing into the window's surface.
            SDL_DestroyRenderer(impl_->renderer);
            impl_->renderer = nullptr;
        }
    }
    if (!impl_->renderer) {
        // The window's surface itself, not one SDL would emulate with an
        // OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(impl_->window)) {
            impl_->surfaceMode = true;
            SDL_ShowCursor(SDL_DISABLE);
            SDL_StartTextInput();
            impl_->fullscreen = false;
            impl_->forcePresent = true;
            if (saved.fullscreen) ToggleFullscreen();
            return;
        }
    }
    if (!impl_->renderer) impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
    if (!impl_->renderer) {
        std::fprintf(stderr, "gorvanta: cannot draw in the window: %s\n", SDL_GetError());
        return;
    }
    impl_->targets = SDL_RenderTargetSupported(impl_->renderer) == SDL_TRUE;
    SDL_RendererInfo info{};
    impl_->software = SDL_GetRendererInfo(impl_->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    impl_->frame = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kScreenWidth, kScreenHeight);
    SDL_SetTextureScaleMode(impl_->frame, SDL_ScaleModeNearest);
    // The game draws its own pointer.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    impl_->fullscreen = false;
    impl_->forcePresent = true;
    if (saved.fullscreen) ToggleFullscreen();
}

void SdlHost::CloseWindow() {
    SaveSettings();
    if (impl_->overlay) SDL_DestroyTexture(impl_->overlay);
    impl_->overlay = nullptr;
    if (impl_->scaled) SDL_DestroyTexture(impl_->scaled);
    if (impl_->frame) SDL_DestroyTexture(impl_->frame);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    impl_->scaled = nullptr;
    impl_->frame = nullptr;
    impl_->renderer = nullptr;
    impl_->window = nullptr;
    impl_->surfaceMode = false;
    impl_->surface = nullptr;
    impl_->scaledW = impl_->scaledH = 0;
}

void SdlHost::SetVideoMode(int mode) {
    if (mode == 0x13) {
        if (!impl_->window) OpenWindow();
        impl_->forcePresent = true;
        dirty = true;
    } else {
        // Text mode: the window goes, text goes to standard output.
        CloseWindow();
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
    if (inputWait && m.eventsWake && m.window && !m.speaker.DeviceOpen() &&
        SteadyClock::now() - m.lastActivity >= std::chrono::milliseconds(500) &&
        !(SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0)) {
        // Nothing shown, heard or done for half a second: the game waits
        // for the player. Sleep until an event comes, or a fifth of a
        // second, and let that be the retrace: no 70 wake-ups a second for
        // a picture that does not change. (A real event: with a null
        // pointer SDL leaves a marker that hides the next key from a poll.)
        // Not with a joystick plugged in: SDL's wait then looks for its
        // events every millisecond, dearer than the retraces' own pace.
        ++m.idleWaits;
        m.haveWaited = SDL_WaitEventTimeout(&m.waited, 200) == 1;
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
    if (!impl_->window) return;
    impl_->fullscreen = !impl_->fullscreen;
    if (impl_->fullscreen) {
        SDL_GetWindowSize(impl_->window, &impl_->windowedW, &impl_->windowedH);
        SDL_SetWindowFullscreen(impl_->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(impl_->window, 0);
        // Not every window manager gives the old size back by itself.
        SDL_SetWindowSize(impl_->window, impl_->windowedW, impl_->windowedH);
    }
    impl_->forcePresent = true;
}

std::string SdlHost::Screenshot(bool asSeen) {
    std::string name = ScreenshotName();
    bool ok = false;
    if (asSeen) {
        // The picture at the 4:3 shape the window shows, without the bars
        // and without the overlay.
        constexpr int kSeenW = 1280, kSeenH = 960;
        uint32_t argb[kFramePixels];
        FrameToArgb(vram, colourTable, argb);
        SharpScaler scaler;
        scaler.Resize(kSeenW, kSeenH);
        std::vector<uint32_t> seen(static_cast<size_t>(kSeenW) * kSeenH);
        scaler.Scale(argb, seen.data(), kSeenW);
        ok = WriteArgbPng(name, seen.data(), kSeenW, kSeenH);
    } else {
        ok = WriteFramePng(name, vram, colourTable);
    }
    // Standard output is the game's: the name goes to standard error and
    // over the picture.
    if (!ok) {
        std::fprintf(stderr, "gorvanta: cannot write %s\n", name.c_str());
        impl_->controls.ShowMessage("Cannot write " + name, SteadyClock::now());
        return "";
    }
    std::fprintf(stderr, "gorvanta: screenshot %s\n", name.c_str());
    impl_->controls.ShowMessage(name, SteadyClock::now());
    return name;
}

void SdlHost::SetPlayback(bool on) { impl_->controls.playback = on; }

void SdlHost::SetTitle(const std::string& title) {
    impl_->title = title;
    if (impl_->window) SDL_SetWindowTitle(impl_->window, title.c_str());
}

void SdlHost::HoldUntilClosed(const std::string& title, int code) {
    Impl& m = *impl_;
    stream = nullptr;
    if (m.window) {
        ShowEnd(title, "Esc closes the window");
        // Esc (or closing the window) ends it; every other window key still
        // works, and nothing reaches the game, which is over.
        onStopPlayback = nullptr;
        SetBreakHandler(nullptr);
        while (!g_sigint) {
            Present();
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, 250)) continue;
            if (e.type == SDL_QUIT) break;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && !m.controls.HelpShown()) break;
            // Ctrl-Break closes it as well.
            if (e.type == SDL_KEYDOWN &&
                (e.key.keysym.sym == SDLK_PAUSE || e.key.keysym.scancode == SDL_SCANCODE_PAUSE) &&
                (e.key.keysym.mod & KMOD_CTRL))
                break;
            HandleEvent(e);
        }
    }
    Exit(code);
}

void SdlHost::ShowEnd(const std::string& what, const std::string& hint) {
    Impl& m = *impl_;
    if (!m.window) SetVideoMode(0x13);
    SetTitle("Gorvanta - " + what);
    m.controls.Finished(what, hint);
    ApplyRate();
}

bool SdlHost::Held() const { return impl_->controls.Held(); }
double SdlHost::ClockRate() const { return impl_->clock.Rate(); }
bool SdlHost::HelpShown() const { return impl_->controls.HelpShown(); }
int SdlHost::Volume() const { return impl_->controls.Volume(); }
int SdlHost::GamepadCount() const { return impl_->pads.Count(); }

std::vector<std::string> SdlHost::OverlayLines() const {
    std::vector<std::string> lines;
    for (const WindowControls::Box& b : impl_->controls.Overlay(SteadyClock::now()))
        lines.insert(lines.end(), b.lines.begin(), b.lines.end());
    return lines;
}

void SdlHost::SaveSettings() {
    Impl& m = *impl_;
    // Only a window that was there has anything to remember.
    if (m.settingsPath.empty() || !m.window) return;
    WindowSettings& s = m.settings;
    {
        s.fullscreen = m.fullscreen;
        if (!m.fullscreen) {
            SDL_GetWindowSize(m.window, &m.windowedW, &m.windowedH);
            SDL_GetWindowPosition(m.window, &s.x, &s.y);
            s.hasPlace = true;
        }
        if (m.windowedW >= 320 && m.windowedH >= 240) {
            s.width = m.windowedW;
            s.height = m.windowedH;
        }
    }
    s.volume = m.controls.Volume();
    SaveWindowSettings(m.settingsPath, s);
}

void SdlHost::Speaker(uint16_t hz) {
    // At the game's time, not the moment of the call.
    impl_->speakerHz = hz;
    impl_->speaker.Set(hz, impl_->gameUs);
}

void SdlHost::RestAudioWhenSilent() {
    // A device wakes the process a hundred times a second even when paused
    // (its thread renders silence); after a second of silence it is closed.
    impl_->speaker.Rest();
}

void SdlHost::TextOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void SdlHost::BeforeExit(int) {
    CloseWindow();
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
bool SdlHost::AudioOpen() const { return impl_->speaker.Available(); }
bool SdlHost::AudioDeviceRunning() const { return impl_->speaker.DeviceOpen(); }
uint64_t SdlHost::Presents() const { return impl_->presents; }
std::chrono::steady_clock::time_point SdlHost::LastPresent() const { return impl_->lastPresentAt; }
uint64_t SdlHost::IdleWaits() const { return impl_->idleWaits; }

std::string SdlHost::RendererName() const {
    if (impl_->surfaceMode) return "window surface";
    SDL_RendererInfo info{};
    if (!impl_->renderer || SDL_GetRendererInfo(impl_->renderer, &info) != 0) return "";
    return info.name;
}

}  // namespace host
