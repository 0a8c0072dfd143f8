#include "window/sdl_host.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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
#include "host/press_latch.h"
#include "window/keys.h"
#include "window/overlay.h"
#include "window/pacing.h"
#include "window/scaler.h"
#include "window/speaker.h"
#include "window/window_keys.h"
#include "window/window_manager.h"
#include "window/window_state.h"
#include "ui/dialog.h"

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

struct SdlHost::Impl {
    SdlOptions options;
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;   // 320 x 200, nearest
    SDL_Texture* scaled = nullptr;  // integer multiple, linear to the window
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
    // The buttons as the game sees them: every change seen by a look, so
    // that a quick click is never lost.
    PressLatch latch;

    // A key press whose character comes with the next SDL_TEXTINPUT.
    BiosKey textKey;
    bool expectText = false;
    bool swallowText = false;

    SdlSpeaker speaker;
    // The sound device opens beside the game once the first picture is up
    // (finding a sound card can take a few hundred milliseconds): wanted
    // until then, opening while the thread runs. Until it is joined only
    // that thread touches the speaker; a silence meanwhile has nothing to
    // silence, a tone waits for it.
    bool audioWanted = false;
    bool audioOpening = false;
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

    // The window's own controls (pause, fast, help, volume, playback keys),
    // the game's clock they steer, and what the overlay shows now.
    WindowControls controls;
    GameClock clock;
    RetraceGrid presentGrid;  // real time: the monitor's pace
    bool holding = false;
    std::vector<WindowControls::Box> boxes;
    std::string shownOverlay;
    // A computer's turn is under way (for the key help).
    bool computersPlay = false;
    // The frame rows the boxes stand at (-1: their place says).
    std::vector<int> boxRows;
    SDL_Texture* overlay = nullptr;
    int overlayW = 0, overlayH = 0;
    std::string settingsPath;
    WindowSettings settings;
    Gamepads pads;
    double padX = 0, padY = 0;
    std::string title = "Gorvanta";
    // A network game's service and lines over the picture.
    std::function<void()> serveNetwork;
    std::vector<std::string> netCentre;
    std::string netBottom;
    // GORVANTA_FRAME_LOG: every new picture put up and every speaker change,
    // with the moment (tests and benchmarks compare two windows by it).
    std::FILE* frameLog = nullptr;
    uint64_t loggedFrame = 0;

    void LogFrame(const uint8_t* vram, const uint8_t* colours) {
        if (!frameLog) return;
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (int i = 0; i < kFramePixels; ++i) h = (h ^ vram[i]) * 1099511628211ull;
        for (int i = 0; i < kPaletteBytes; ++i) h = (h ^ colours[i]) * 1099511628211ull;
        if (h == loggedFrame) return;
        loggedFrame = h;
        std::fprintf(
            frameLog, "F %016llx %lld\n", static_cast<unsigned long long>(h),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count()));
    }

    // What the overlay shows at now: the controls' boxes, and the network's
    // where they leave room.
    std::vector<WindowControls::Box> Boxes(SteadyClock::time_point now) const {
        std::vector<WindowControls::Box> all = controls.Overlay(now);
        bool centre = false, bottom = false;
        for (const WindowControls::Box& b : all) {
            centre = centre || b.place == WindowControls::Box::Centre;
            bottom = bottom || b.place == WindowControls::Box::Bottom;
        }
        if (!centre && !netCentre.empty()) {
            WindowControls::Box b;
            b.lines = netCentre;
            all.push_back(b);
        }
        if (!bottom && !netBottom.empty()) {
            WindowControls::Box b;
            b.place = WindowControls::Box::Bottom;
            b.lines.push_back(netBottom);
            all.push_back(b);
        }
        return all;
    }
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

SdlHost::SdlHost() : impl_(new Impl) {}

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
    if (const char* log = std::getenv("GORVANTA_FRAME_LOG")) {
        impl_->frameLog = std::fopen(log, "w");
        if (impl_->frameLog) setvbuf(impl_->frameLog, nullptr, _IOLBF, 0);
    }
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
    // The sound device comes after the first picture (or with the first
    // tone, should one come before it): the picture needs none of it.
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
    } else if (!impl_->controls.playback) {
        // Text mode: the window goes, text goes to standard output. A
        // playback's window stays: its verdict shows over the last picture.
        CloseWindow();
    }
}

void SdlHost::Present() {
    if (!impl_->renderer && !impl_->surfaceMode) return;
    // The overlay is part of what the window shows, never of the frame.
    impl_->boxes = impl_->Boxes(SteadyClock::now());
    std::string overlayKey;
    for (const WindowControls::Box& b : impl_->boxes) {
        overlayKey += static_cast<char>('0' + static_cast<int>(b.place));
        for (const std::string& line : b.lines) overlayKey += line + '\n';
    }
    if (overlayKey != impl_->shownOverlay) {
        impl_->shownOverlay = overlayKey;
        impl_->forcePresent = true;
        PlaceBoxes();
    }
    for (size_t i = 0; i < impl_->boxes.size() && i < impl_->boxRows.size(); ++i)
        impl_->boxes[i].frameRow = impl_->boxRows[i];
    if (!dirty && !impl_->forcePresent) return;
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // present.
    if (!impl_->forcePresent && std::memcmp(impl_->shownVram, vram, kFramePixels) == 0 &&
        std::memcmp(impl_->shownColours, colourTable, kPaletteBytes) == 0)
        return;
    impl_->LogFrame(vram, colourTable);
    if (impl_->surfaceMode) {
        PresentToSurface();
        return;
    }
    impl_->forcePresent = false;
    std::memcpy(impl_->shownVram, vram, kFramePixels);
    std::memcpy(impl_->shownColours, colourTable, kPaletteBytes);
    const std::vector<WindowControls::Box>& boxes = impl_->boxes;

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
            impl_->scaled =
                SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pic.w, pic.h);
            impl_->scaledW = pic.w;
            impl_->scaledH = pic.h;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (impl_->scaled && SDL_LockTexture(impl_->scaled, nullptr, &pixels, &pitch) == 0) {
            impl_->scaler.Scale(impl_->argb, static_cast<uint32_t*>(pixels), pitch / 4);
            if (!boxes.empty()) DrawOverlay(static_cast<uint32_t*>(pixels), pitch / 4, pic.w, pic.h, boxes);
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
    if (!boxes.empty()) {
        // A transparent layer over the picture, as large as the picture.
        if (!impl_->overlay || impl_->overlayW != pic.w || impl_->overlayH != pic.h) {
            if (impl_->overlay) SDL_DestroyTexture(impl_->overlay);
            impl_->overlay =
                SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pic.w, pic.h);
            impl_->overlayW = pic.w;
            impl_->overlayH = pic.h;
            if (impl_->overlay) SDL_SetTextureBlendMode(impl_->overlay, SDL_BLENDMODE_BLEND);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (impl_->overlay && SDL_LockTexture(impl_->overlay, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < pic.h; ++y)
                std::memset(static_cast<uint8_t*>(pixels) + y * pitch, 0, static_cast<size_t>(pic.w) * 4);
            DrawOverlay(static_cast<uint32_t*>(pixels), pitch / 4, pic.w, pic.h, boxes);
            SDL_UnlockTexture(impl_->overlay);
            SDL_RenderCopy(impl_->renderer, impl_->overlay, nullptr, &dst);
        }
    }
    SDL_RenderPresent(impl_->renderer);
    ++impl_->presents;
    impl_->lastActivity = impl_->lastPresentAt = SteadyClock::now();
}

void SdlHost::PlaceBoxes() {
    Impl& m = *impl_;
    // Boxes that hide the least find their rows when they appear, from the
    // picture of that moment, and keep them while they stay; the other
    // boxes' rows are theirs.
    m.boxRows.assign(m.boxes.size(), -1);
    int ow = 0, oh = 0;
    if (m.surfaceMode) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(m.window)) {
            ow = surface->w;
            oh = surface->h;
        }
    } else {
        SDL_GetRendererOutputSize(m.renderer, &ow, &oh);
    }
    const Rect pic = PictureRect(ow, oh);
    if (pic.w <= 0 || pic.h <= 0) return;
    std::vector<bool> taken(kScreenHeight, false);
    auto take = [&](int top, int height) {
        for (int y = top * kScreenHeight / pic.h; y < (top + height) * kScreenHeight / pic.h + 1; ++y)
            if (y >= 0 && y < kScreenHeight) taken[static_cast<size_t>(y)] = true;
    };
    for (const WindowControls::Box& b : m.boxes)
        if (b.place != WindowControls::Box::Least) {
            const BoxSize size = MeasureBox(b, pic.w, pic.h);
            take(BoxTop(b, size, pic.h), size.h);
        }
    for (size_t i = 0; i < m.boxes.size(); ++i) {
        WindowControls::Box& b = m.boxes[i];
        if (b.place != WindowControls::Box::Least) continue;
        const BoxSize size = MeasureBox(b, pic.w, pic.h);
        const int rows = (size.h * kScreenHeight + pic.h - 1) / pic.h;
        const int columns = (size.w * kScreenWidth + pic.w - 1) / pic.w;
        m.boxRows[i] = LeastHiddenRow(vram, colourTable, rows, columns, taken);
        b.frameRow = m.boxRows[i];
        take(BoxTop(b, size, pic.h), size.h);
    }
}

void SdlHost::PresentToSurface() {
    Impl& m = *impl_;
    SDL_Surface* surface = SDL_GetWindowSurface(m.window);
    if (!surface) return;
    // Rows of the screen that differ from what the window shows; all of
    // them after a colour change, a new or resized surface, or an exposure.
    const bool fresh = m.forcePresent || surface != m.surface;
    // While the overlay shows, the whole picture is drawn with it.
    const bool whole = fresh || !m.boxes.empty() || std::memcmp(m.shownColours, colourTable, kPaletteBytes) != 0;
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
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888;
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
        if (!m.boxes.empty()) DrawOverlay(target, pitch, pic.w, pic.h, m.boxes);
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
        for (const SharpScaler::Rows& r : runs)
            rects.push_back(SDL_Rect{pic.x, pic.y + r.first, pic.w, r.last - r.first});
        if (!rects.empty()) SDL_UpdateWindowSurfaceRects(m.window, rects.data(), static_cast<int>(rects.size()));
    }
    ++m.presents;
    m.lastActivity = m.lastPresentAt = SteadyClock::now();
}

void SdlHost::PresentOncePerRetrace() {
    // Like a monitor: at most one new picture per retrace, however often the
    // game waits in between (a flight waits a millisecond per step).
    uint64_t next = impl_->presentGrid.NextAfter(SteadyClock::now());
    if (next == impl_->lastPresentTick) return;
    impl_->lastPresentTick = next;
    Present();
    if (impl_->presents > 0) impl_->StartAudio();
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
    m.forcePresent = true;
}

std::string SdlHost::Screenshot(bool asSeen) {
    std::string png;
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
        ok = ArgbPng(seen.data(), kSeenW, kSeenH, png);
    } else {
        ok = FramePng(vram, colourTable, png);
    }
    std::string why = "cannot make the picture";
    const std::string name = ok ? SaveScreenshot(png, why) : "";
    // Standard output is the game's: the name goes to standard error and
    // over the picture.
    if (name.empty()) {
        std::fprintf(stderr, "gorvanta: cannot write a screenshot: %s\n", why.c_str());
        impl_->controls.ShowMessage("Cannot write a screenshot: " + why, SteadyClock::now());
        return "";
    }
    std::fprintf(stderr, "gorvanta: screenshot %s\n", name.c_str());
    impl_->controls.ShowMessage(name, SteadyClock::now());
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
    SDL_Event e;
    while (NextEvent(*impl_, e)) HandleEvent(e);
    KeepThePlaceAskedFor();
    PadEvents(nullptr);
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
    impl_->netCentre = centre;
    impl_->netBottom = bottom;
}

void SdlHost::Notice(const std::string& text) { impl_->controls.ShowMessage(text, SteadyClock::now()); }

void SdlHost::HandleEvent(const SDL_Event& e) {
    Impl& m = *impl_;
    // Text belongs to the key press right before it, and to nothing later.
    if (e.type != SDL_TEXTINPUT) {
        if (e.type != SDL_KEYDOWN) m.expectText = false;
        m.swallowText = false;
    }
    switch (e.type) {
        case SDL_QUIT: BreakPressed();
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED)
                m.forcePresent = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                m.buttons = 0;
                m.latch.Set(0);
                m.controls.FocusLost();
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) m.controls.FocusGained();
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            // A character that belonged to the previous key never came.
            m.expectText = false;
            if ((k.sym == SDLK_PAUSE || k.scancode == SDL_SCANCODE_PAUSE) && (k.mod & KMOD_CTRL)) BreakPressed();
            if (WindowKeyDown(e)) {
                // Its character, if it types one, is the window's too.
                m.swallowText = true;
                break;
            }
            BiosKey key;
            switch (KeyFromKeydown(k, key)) {
                case KeyRoute::Key:
                    keys_.Push(key);
                    // Ctrl or Alt with a letter may still type it, right after.
                    m.swallowText = (k.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
                    break;
                case KeyRoute::Text:
                    m.textKey = key;
                    m.expectText = true;
                    break;
                case KeyRoute::None: break;
            }
            break;
        }
        case SDL_KEYUP: m.controls.KeyUp(ClassifyWindowKey(e.key.keysym, m.controls.playback)); break;
        case SDL_TEXTINPUT: {
            if (m.swallowText) {
                m.swallowText = false;
                break;
            }
            // A paused game or a playback hears no typing.
            if (m.controls.playback || m.controls.Held()) {
                m.expectText = false;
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
            m.padX = m.mouseWX;
            m.padY = m.mouseWY;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // A click closes the key help and is not the game's.
            if (e.type == SDL_MOUSEBUTTONDOWN && m.controls.Click()) break;
            m.mouseSeen = true;
            m.mouseWX = e.button.x;
            m.mouseWY = e.button.y;
            m.padX = m.mouseWX;
            m.padY = m.mouseWY;
            uint8_t bit = 0;
            if (e.button.button == SDL_BUTTON_LEFT) bit = 1;
            if (e.button.button == SDL_BUTTON_RIGHT) bit = 2;
            if (e.button.button == SDL_BUTTON_MIDDLE) bit = 4;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                m.buttons = static_cast<uint8_t>(m.buttons | bit);
            else
                m.buttons = static_cast<uint8_t>(m.buttons & ~bit);
            m.latch.Set(m.buttons);
            break;
        }
        default: PadEvents(&e); break;
    }
}

void SdlHost::OnMark(GameMark mark) { impl_->computersPlay = mark == GameMark::TurnStart; }

void SdlHost::NoteScreen() {
    Impl& m = *impl_;
    const std::vector<std::string> keys = DialogKeysNow();
    if (!keys.empty()) {
        m.controls.screen = ScreenOfDialog(keys);
    } else {
        m.controls.screen = GameScreen();
        if (m.computersPlay) m.controls.screen.kind = GameScreen::Computers;
    }
}

bool SdlHost::WindowKeyDown(const SDL_Event& e) {
    Impl& m = *impl_;
    const SDL_Keysym& k = e.key.keysym;
    if (IsModifierKey(k.sym)) return m.controls.playback || m.controls.Held();
    NoteScreen();
    const WindowAction action =
        m.controls.KeyDown(ClassifyWindowKey(k, m.controls.playback), e.key.repeat != 0, SteadyClock::now());
    if (action == WindowAction::ToGame) return false;
    DoWindowAction(static_cast<int>(action));
    return true;
}

void SdlHost::DoWindowAction(int action) {
    Impl& m = *impl_;
    switch (static_cast<WindowAction>(action)) {
        case WindowAction::Screenshot: Screenshot(false); break;
        case WindowAction::ScreenshotSeen: Screenshot(true); break;
        case WindowAction::Fullscreen: ToggleFullscreen(); break;
        case WindowAction::StopPlayback:
            if (onStopPlayback) onStopPlayback();
            break;
        case WindowAction::None:
        case WindowAction::ToGame: break;
    }
    m.speaker.SetGain(m.controls.Gain());
    ApplyRate();
}

void SdlHost::PadEvents(const SDL_Event* e) {
    Impl& m = *impl_;
    const SteadyClock::time_point now = SteadyClock::now();
    PadOutput out;
    if (e) {
        if (!m.pads.Event(*e, now, out)) return;
    } else {
        if (m.pads.Count() == 0) return;
        int ww = 0, wh = 0;
        if (m.window) SDL_GetWindowSize(m.window, &ww, &wh);
        m.pads.Tick(now, wh, out);
    }
    if (!out.windowKeys.empty()) NoteScreen();
    for (WindowKey wk : out.windowKeys) {
        const WindowAction a = m.controls.KeyDown(wk, false, now);
        if (a != WindowAction::ToGame) DoWindowAction(static_cast<int>(a));
    }
    for (const BiosKey& key : out.keys)
        if (m.controls.KeyDown(WindowKey::Other, false, now) == WindowAction::ToGame) keys_.Push(key);
    if (out.buttonChanged && !(out.button && m.controls.Click())) {
        m.buttons = static_cast<uint8_t>(out.button ? (m.buttons | 1) : (m.buttons & ~1));
        m.latch.Set(m.buttons);
        m.mouseSeen = true;
    }
    if ((std::fabs(out.moveX) > 1e-9 || std::fabs(out.moveY) > 1e-9) && m.window) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(m.window, &ww, &wh);
        m.padX = std::min(std::max(m.padX + out.moveX, 0.0), static_cast<double>(ww - 1));
        m.padY = std::min(std::max(m.padY + out.moveY, 0.0), static_cast<double>(wh - 1));
        m.mouseWX = static_cast<int>(m.padX);
        m.mouseWY = static_cast<int>(m.padY);
        m.mouseSeen = true;
    }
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
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout)) {
            HandleEvent(e);
            while (NextEvent(m, e)) HandleEvent(e);
        }
        KeepThePlaceAskedFor();
        RestAudioWhenSilent();
        PadEvents(nullptr);
        if (g_sigint) {
            g_sigint = 0;
            BreakPressed();
        }
    }
    m.holding = false;
    if (onHold) onHold(false);
    m.lastActivity = SteadyClock::now();
    m.gameUs = Microseconds(SteadyClock::now());
    if (m.speakerHz) m.SetSpeaker(m.speakerHz, m.gameUs);
    m.forcePresent = true;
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
int SdlHost::GamepadCount() const { return impl_->pads.Count(); }

std::vector<std::string> SdlHost::OverlayLines() const {
    std::vector<std::string> lines;
    for (const WindowControls::Box& b : impl_->Boxes(SteadyClock::now()))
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
    mouse.buttons = impl_->latch.Look(TickAt(impl_->gameUs));
}

void SdlHost::Speaker(uint16_t hz) {
    // At the game's time, not the moment of the call.
    impl_->speakerHz = hz;
    impl_->SetSpeaker(hz, impl_->gameUs);
    if (impl_->frameLog) std::fprintf(impl_->frameLog, "S %u %lld\n", hz, static_cast<long long>(impl_->gameUs));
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
