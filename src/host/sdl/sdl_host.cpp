#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/sdl/display_lost.h"
#include "host/sdl/frame.h"
#include "host/sdl/geometry.h"
#include "host/sdl/keys.h"
#include "host/sdl/pacing.h"
#include "host/sdl/scaler.h"
#include "host/sdl/speaker.h"

namespace host {

namespace {
// SIGINT, SIGTERM and SIGHUP: the user or the desktop asks the game to end.
volatile std::sig_atomic_t g_sigint = 0;
void OnSigint(int) { g_sigint = 1; }

// Why no window system answered, in a few words.
std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display to show it on (DISPLAY is not set)";
    return std::string("the display ") + display + " does not answer";
}

constexpr int kFramePixels = kScreenWidth * kScreenHeight;
// The game's last text never reached standard output.
constexpr int kExitOutputLost = 5;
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
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;    // 320 x 200, nearest
    SDL_Texture* scaled = nullptr;   // integer multiple, linear to the window
    int scaledW = 0, scaledH = 0;
    bool targets = false;
    bool software = false;
    // No GPU: the picture is scaled straight into the window's surface and
    // only the rows that changed are redrawn and sent.
    bool surfaceMode = false;
    SDL_Surface* surface = nullptr;  // the one last drawn into
    std::vector<uint32_t> staging;   // for a surface not in 32-bit XRGB
    SharpScaler scaler;
    bool fullscreen = false;
    int windowedW = 0, windowedH = 0;
    bool forcePresent = true;
    uint64_t presents = 0;

    RetraceGrid grid;
    int64_t fixedClock = -1;  // hundredths of a second since midnight
    bool clockStarted = false;
    SteadyClock::time_point clockStart;
    SteadyClock::time_point lastPump;
    // The last present or event: after half a second of neither, a retrace
    // wait sleeps until an event comes instead (see DoWaitRetrace).
    SteadyClock::time_point lastActivity;
    SteadyClock::time_point lastPresentAt;
    bool eventsWake = false;  // the video driver can sleep until an event
    SDL_Event waited{};       // taken by such a sleep, handled by PumpEvents
    bool haveWaited = false;
    uint64_t idleWaits = 0;
    // The game is waiting for input (a dialog's pass, a key read): only then
    // may a retrace wait sleep until an event. A flight off the screen or a
    // fade that changes nothing also presents nothing, but must keep time.
    bool inputWait = false;
    uint64_t lastPresentTick = ~0ull;
    uint32_t argb[kFramePixels];
    // What the window shows now, to skip presenting the same picture again.
    uint8_t shownVram[kFramePixels];
    uint8_t shownColours[kPaletteBytes];

    // Mouse in window coordinates, from events.
    bool mouseSeen = false;
    int mouseWX = 0, mouseWY = 0;
    uint8_t buttons = 0;

    // A key press whose character comes with the next SDL_TEXTINPUT.
    BiosKey textKey;
    bool expectText = false;
    bool swallowText = false;

    SdlSpeaker speaker;
    // The game's clock, in steady-clock microseconds: where its last wait
    // ended (the retrace it waited for, the end of a Wait). Speaker changes
    // are stamped with it, so the time the game spends between waits does
    // not jitter the sound.
    int64_t gameUs = 0;
};

namespace {
int64_t Microseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
}  // namespace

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
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && *asked)) {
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
    impl_->grid = RetraceGrid(SteadyClock::now());
    impl_->gameUs = Microseconds(SteadyClock::now());
    impl_->lastActivity = SteadyClock::now();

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
    if (w <= 0 || h <= 0) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
        // Leave room for the title bar.
        InitialWindowSize(usable.w, usable.h - 48, w, h);
    }
    impl_->window = SDL_CreateWindow("Gorvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_RESIZABLE);
    if (!impl_->window) {
        std::fprintf(stderr, "gorvanta: cannot open a window: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowMinimumSize(impl_->window, kScreenWidth, kScreenHeight * 6 / 5);
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kWindowIcon), kWindowIconSize,
                                                               kWindowIconSize, 32, kWindowIconSize * 4,
                                                               SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(impl_->window, icon);
        SDL_FreeSurface(icon);
    }
    impl_->surfaceMode = false;
    impl_->surface = nullptr;
    if (RenderNodePresent()) {
        impl_->renderer =
            SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        SDL_RendererInfo probe{};
        if (impl_->renderer && (OpenGlIsEmulated(impl_->renderer) ||
                                (SDL_GetRendererInfo(impl_->renderer, &probe) == 0 &&
                                 (probe.flags & SDL_RENDERER_SOFTWARE)))) {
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
}

void SdlHost::CloseWindow() {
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

void SdlHost::Present() {
    if (!impl_->renderer && !impl_->surfaceMode) return;
    if (!dirty && !impl_->forcePresent) return;
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // present.
    if (!impl_->forcePresent && std::memcmp(impl_->shownVram, vram, kFramePixels) == 0 &&
        std::memcmp(impl_->shownColours, colourTable, kPaletteBytes) == 0)
        return;
    if (impl_->surfaceMode) {
        PresentToSurface();
        return;
    }
    impl_->forcePresent = false;
    std::memcpy(impl_->shownVram, vram, kFramePixels);
    std::memcpy(impl_->shownColours, colourTable, kPaletteBytes);

    FrameToArgb(vram, colourTable, impl_->argb);
    SDL_UpdateTexture(impl_->frame, nullptr, impl_->argb, kScreenWidth * 4);

    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(impl_->renderer, &ow, &oh);
    Rect pic = PictureRect(ow, oh);
    SDL_Rect dst{pic.x, pic.y, pic.w, pic.h};
    SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);

    if (impl_->software) {
        // Scaling on the CPU once beats the software renderer's two stretches.
        impl_->scaler.Resize(pic.w, pic.h);
        if (!impl_->scaled || impl_->scaledW != pic.w || impl_->scaledH != pic.h) {
            if (impl_->scaled) SDL_DestroyTexture(impl_->scaled);
            impl_->scaled = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                              pic.w, pic.h);
            impl_->scaledW = pic.w;
            impl_->scaledH = pic.h;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (impl_->scaled && SDL_LockTexture(impl_->scaled, nullptr, &pixels, &pitch) == 0) {
            impl_->scaler.Scale(impl_->argb, static_cast<uint32_t*>(pixels), pitch / 4);
            SDL_UnlockTexture(impl_->scaled);
            SDL_RenderClear(impl_->renderer);
            SDL_RenderCopy(impl_->renderer, impl_->scaled, nullptr, &dst);
            SDL_RenderPresent(impl_->renderer);
            ++impl_->presents;
            impl_->lastActivity = impl_->lastPresentAt = SteadyClock::now();
            return;
        }
    }
    SDL_Texture* source = impl_->frame;
    if (impl_->targets) {
        Prescale k = PrescaleFor(pic);
        int sw = kScreenWidth * k.kx, sh = kScreenHeight * k.ky;
        if (!impl_->scaled || sw != impl_->scaledW || sh != impl_->scaledH) {
            if (impl_->scaled) SDL_DestroyTexture(impl_->scaled);
            impl_->scaled =
                SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            impl_->scaledW = sw;
            impl_->scaledH = sh;
            if (impl_->scaled) SDL_SetTextureScaleMode(impl_->scaled, SDL_ScaleModeLinear);
        }
        if (impl_->scaled && SDL_SetRenderTarget(impl_->renderer, impl_->scaled) == 0) {
            SDL_RenderCopy(impl_->renderer, impl_->frame, nullptr, nullptr);
            SDL_SetRenderTarget(impl_->renderer, nullptr);
            source = impl_->scaled;
        }
    }
    SDL_RenderClear(impl_->renderer);
    SDL_RenderCopy(impl_->renderer, source, nullptr, &dst);
    SDL_RenderPresent(impl_->renderer);
    ++impl_->presents;
    impl_->lastActivity = impl_->lastPresentAt = SteadyClock::now();
}

void SdlHost::PresentToSurface() {
    Impl& m = *impl_;
    SDL_Surface* surface = SDL_GetWindowSurface(m.window);
    if (!surface) return;
    // Rows of the screen that differ from what the window shows; all of
    // them after a colour change, a new or resized surface, or an exposure.
    const bool fresh = m.forcePresent || surface != m.surface;
    const bool whole = fresh || std::memcmp(m.shownColours, colourTable, kPaletteBytes) != 0;
    uint8_t changed[kScreenHeight];
    for (int y = 0; y < kScreenHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * kScreenWidth;
        changed[y] = whole || std::memcmp(m.shownVram + at, vram + at, kScreenWidth) != 0;
    }
    m.forcePresent = false;
    m.surface = surface;
    std::memcpy(m.shownVram, vram, kFramePixels);
    std::memcpy(m.shownColours, colourTable, kPaletteBytes);
    uint32_t lut[256];
    ColourLookup(colourTable, lut);
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!changed[y]) continue;
        const size_t at = static_cast<size_t>(y) * kScreenWidth;
        for (size_t i = at; i < at + kScreenWidth; ++i) m.argb[i] = lut[vram[i]];
    }

    const Rect pic = PictureRect(surface->w, surface->h);
    if (pic.w <= 0 || pic.h <= 0) return;
    const bool resized = m.scaler.Width() != pic.w || m.scaler.Height() != pic.h;
    m.scaler.Resize(pic.w, pic.h);
    // Straight into the surface when it holds 32-bit XRGB, as X11 gives.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    uint32_t* target = nullptr;
    int pitch = 0;
    if (direct) {
        target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                             static_cast<ptrdiff_t>(pic.y) * surface->pitch) +
                 pic.x;
        pitch = surface->pitch / 4;
    } else {
        m.staging.resize(static_cast<size_t>(pic.w) * static_cast<size_t>(pic.h));
        target = m.staging.data();
        pitch = pic.w;
    }
    std::vector<SharpScaler::Rows> runs;
    if (whole || resized) {
        if (fresh || resized) {
            // The bars beside the picture too.
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        }
        m.scaler.Scale(m.argb, target, pitch);
        runs.push_back(SharpScaler::Rows{0, pic.h});
    } else {
        runs = m.scaler.ScaleChanged(m.argb, changed, target, pitch);
    }
    if (!direct) {
        for (const SharpScaler::Rows& r : runs)
            SDL_ConvertPixels(pic.w, r.last - r.first, SDL_PIXELFORMAT_ARGB8888,
                              m.staging.data() + static_cast<size_t>(r.first) * static_cast<size_t>(pic.w), pic.w * 4,
                              surface->format->format,
                              static_cast<uint8_t*>(surface->pixels) +
                                  static_cast<ptrdiff_t>(pic.y + r.first) * surface->pitch +
                                  pic.x * surface->format->BytesPerPixel,
                              surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (fresh || resized) {
        SDL_UpdateWindowSurface(m.window);
    } else {
        std::vector<SDL_Rect> rects;
        for (const SharpScaler::Rows& r : runs) rects.push_back(SDL_Rect{pic.x, pic.y + r.first, pic.w, r.last - r.first});
        if (!rects.empty()) SDL_UpdateWindowSurfaceRects(m.window, rects.data(), static_cast<int>(rects.size()));
    }
    ++m.presents;
    m.lastActivity = m.lastPresentAt = SteadyClock::now();
}

void SdlHost::PresentOncePerRetrace() {
    // Like a monitor: at most one new picture per retrace, however often the
    // game waits in between (a flight waits a millisecond per step).
    uint64_t next = impl_->grid.NextAfter(SteadyClock::now());
    if (next == impl_->lastPresentTick) return;
    impl_->lastPresentTick = next;
    Present();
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
        ++m.idleWaits;
        m.haveWaited = SDL_WaitEventTimeout(&m.waited, 200) == 1;
        m.gameUs = Microseconds(SteadyClock::now());
        PumpEvents();
        return;
    }
    SteadyClock::time_point tick = impl_->grid.Tick(impl_->grid.NextAfter(SteadyClock::now()));
    SleepUntil(tick);
    impl_->gameUs = Microseconds(tick);
    PumpEvents();
}

void SdlHost::DoWait(uint16_t ms) {
    // Counted from where the game's clock stands (the end of its last wait)
    // while the game keeps up, so that a late wake-up on a busy machine does
    // not stretch the next tone of a sweep; from now once it has fallen
    // behind, so that it never races to catch up.
    const SteadyClock::time_point clock{
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::microseconds(impl_->gameUs))};
    SteadyClock::time_point end = WaitStart(clock, SteadyClock::now()) + std::chrono::milliseconds(ms);
    PumpEvents();
    PresentOncePerRetrace();
    for (;;) {
        // A long wait keeps the window alive and the picture current.
        SteadyClock::time_point tick = impl_->grid.Tick(impl_->grid.NextAfter(SteadyClock::now()));
        if (tick >= end) break;
        SleepUntil(tick);
        PumpEvents();
        PresentOncePerRetrace();
    }
    RestAudioWhenSilent();
    SleepUntil(end);
    impl_->gameUs = Microseconds(end);
    PumpEvents();
}

TimeOfDay SdlHost::DoNow() {
    if (impl_->fixedClock >= 0) {
        // A run that starts at a given time of day (GORVANTA_CLOCK): the
        // first reading, the one that seeds the game, is that time exactly.
        if (!impl_->clockStarted) {
            impl_->clockStarted = true;
            impl_->clockStart = SteadyClock::now();
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - impl_->clockStart);
        return TimeOfDayAt(static_cast<uint64_t>(impl_->fixedClock) + static_cast<uint64_t>(elapsed.count()) / 10);
    }
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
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

std::string SdlHost::Screenshot() {
    std::string name = ScreenshotName();
    if (!WriteFramePng(name, vram, colourTable)) {
        std::fprintf(stderr, "gorvanta: cannot write %s\n", name.c_str());
        return "";
    }
    std::printf("Screenshot %s\n", name.c_str());
    std::fflush(stdout);
    return name;
}

void SdlHost::PumpEventsSoon() {
    // A dialog pass asks for the mouse three times and for keys once; one
    // look at the window system per millisecond is plenty.
    if (SteadyClock::now() - impl_->lastPump >= std::chrono::milliseconds(1)) PumpEvents();
}

bool SdlHost::NextEvent(Impl& m, SDL_Event& e) {
    if (m.haveWaited) {
        m.haveWaited = false;
        e = m.waited;
    } else if (SDL_PollEvent(&e) != 1) {
        return false;
    }
    m.lastActivity = SteadyClock::now();
    return true;
}

void SdlHost::PumpEvents() {
    impl_->lastPump = SteadyClock::now();
    if (g_sigint) {
        g_sigint = 0;
        BreakPressed();
    }
    Impl& m = *impl_;
    SDL_Event e;
    while (NextEvent(m, e)) {
        switch (e.type) {
            case SDL_QUIT:
                BreakPressed();
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED)
                    m.forcePresent = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) m.buttons = 0;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keysym& k = e.key.keysym;
                // A character that belonged to the previous key never came.
                m.expectText = false;
                m.swallowText = false;
                if ((k.sym == SDLK_PAUSE || k.scancode == SDL_SCANCODE_PAUSE) && (k.mod & KMOD_CTRL)) BreakPressed();
                if (k.sym == SDLK_PRINTSCREEN) {
                    if (!e.key.repeat) Screenshot();
                    break;
                }
                if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
                    if (!e.key.repeat) ToggleFullscreen();
                    break;
                }
                BiosKey key;
                switch (KeyFromKeydown(k, key)) {
                    case KeyRoute::Key:
                        keys_.Push(key);
                        // Ctrl or Alt with a letter may still type it.
                        m.swallowText = true;
                        break;
                    case KeyRoute::Text:
                        m.textKey = key;
                        m.expectText = true;
                        break;
                    case KeyRoute::None:
                        break;
                }
                break;
            }
            case SDL_TEXTINPUT: {
                if (m.swallowText) {
                    m.swallowText = false;
                    break;
                }
                BiosKey key = m.textKey;
                if (!m.expectText) {
                    // Text without a key press (an input method): the shift
                    // state of the moment, no scan code.
                    BiosFlags(static_cast<uint16_t>(SDL_GetModState()), key);
                    key.scan = 0;
                }
                m.expectText = false;
                for (uint8_t c : Utf8ToCp437(e.text.text)) {
                    key.ascii = c;
                    keys_.Push(key);
                    key.scan = 0;
                }
                break;
            }
            case SDL_MOUSEMOTION:
                m.mouseSeen = true;
                m.mouseWX = e.motion.x;
                m.mouseWY = e.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                m.mouseSeen = true;
                m.mouseWX = e.button.x;
                m.mouseWY = e.button.y;
                uint8_t bit = 0;
                if (e.button.button == SDL_BUTTON_LEFT) bit = 1;
                if (e.button.button == SDL_BUTTON_RIGHT) bit = 2;
                if (e.button.button == SDL_BUTTON_MIDDLE) bit = 4;
                if (e.type == SDL_MOUSEBUTTONDOWN)
                    m.buttons = static_cast<uint8_t>(m.buttons | bit);
                else
                    m.buttons = static_cast<uint8_t>(m.buttons & ~bit);
                break;
            }
            default:
                break;
        }
    }
}

bool SdlHost::DoKeyWaiting() {
    PumpEventsSoon();
    return !keys_.Empty();
}

BiosKey SdlHost::DoReadKey() {
    while (!DoKeyWaiting()) {
        impl_->inputWait = true;
        DoWaitRetrace();
    }
    return keys_.Pop();
}

void SdlHost::DoIdlePoint() { impl_->inputWait = true; }

void SdlHost::DoFlushKeys() {
    // Keys typed up to now count as waiting, so they go too.
    PumpEvents();
    keys_.Clear();
}

void SdlHost::DoPollMouse() {
    PumpEventsSoon();
    if (impl_->mouseSeen && impl_->window) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(impl_->window, &ww, &wh);
        WindowToScreen(impl_->mouseWX, impl_->mouseWY, ww, wh, mouse, mouse.x, mouse.y);
    } else {
        mouse.Clamp();
    }
    mouse.buttons = impl_->buttons;
}

void SdlHost::Speaker(uint16_t hz) {
    // At the game's time, not the moment of the call.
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
