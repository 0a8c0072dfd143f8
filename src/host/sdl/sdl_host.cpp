#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace host {

namespace {
volatile std::sig_atomic_t g_sigint = 0;
void OnSigint(int) { g_sigint = 1; }
}  // namespace

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint64_t freq = 1;
    uint64_t nextRetrace = 0;
    uint32_t pixels[kScreenWidth * kScreenHeight];
};

SdlHost::SdlHost() : impl_(new Impl) {}

SdlHost::~SdlHost() {
    if (impl_->texture) SDL_DestroyTexture(impl_->texture);
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    SDL_Quit();
    delete impl_;
}

bool SdlHost::Open() {
    std::signal(SIGINT, OnSigint);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "gorvanta: cannot open video: %s\n", SDL_GetError());
        return false;
    }
    impl_->freq = SDL_GetPerformanceFrequency();
    impl_->nextRetrace = SDL_GetPerformanceCounter();
    return true;
}

void SdlHost::SetVideoMode(int mode) {
    if (mode == 0x13) {
        if (!impl_->window) {
            impl_->window = SDL_CreateWindow("Gorvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                                             SDL_WINDOW_RESIZABLE);
            impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
            SDL_RenderSetLogicalSize(impl_->renderer, 320, 240);
            impl_->texture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                               SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
            SDL_ShowCursor(SDL_DISABLE);
        }
        dirty = true;
    } else if (impl_->window) {
        SDL_DestroyTexture(impl_->texture);
        SDL_DestroyRenderer(impl_->renderer);
        SDL_DestroyWindow(impl_->window);
        impl_->texture = nullptr;
        impl_->renderer = nullptr;
        impl_->window = nullptr;
    }
}

void SdlHost::Present() {
    if (!impl_->renderer || !dirty) return;
    dirty = false;
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
        const uint8_t* c = colourTable + vram[i] * 3;
        uint32_t r = static_cast<uint32_t>((c[0] << 2) | (c[0] >> 4));
        uint32_t g = static_cast<uint32_t>((c[1] << 2) | (c[1] >> 4));
        uint32_t b = static_cast<uint32_t>((c[2] << 2) | (c[2] >> 4));
        impl_->pixels[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    SDL_UpdateTexture(impl_->texture, nullptr, impl_->pixels, kScreenWidth * 4);
    SDL_RenderClear(impl_->renderer);
    SDL_RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
    SDL_RenderPresent(impl_->renderer);
}

void SdlHost::SleepUntil(uint64_t counter) {
    for (;;) {
        uint64_t now = SDL_GetPerformanceCounter();
        if (now >= counter) return;
        uint64_t ms = (counter - now) * 1000 / impl_->freq;
        SDL_Delay(ms > 0 ? static_cast<uint32_t>(ms) : 1);
    }
}

void SdlHost::WaitRetrace() {
    PumpEvents();
    uint64_t period = static_cast<uint64_t>(static_cast<double>(impl_->freq) / kRetraceHz);
    uint64_t now = SDL_GetPerformanceCounter();
    impl_->nextRetrace += period;
    if (impl_->nextRetrace < now) impl_->nextRetrace = now;  // fell behind: do not race to catch up
    SleepUntil(impl_->nextRetrace);
    Present();
}

void SdlHost::Wait(uint16_t ms) {
    uint64_t end = SDL_GetPerformanceCounter() + impl_->freq * ms / 1000;
    SleepUntil(end);
    PumpEvents();
}

TimeOfDay SdlHost::Now() {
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

void SdlHost::PumpEvents() {
    if (g_sigint) BreakPressed();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                BreakPressed();
            case SDL_KEYDOWN: {
                const SDL_Keysym& k = e.key.keysym;
                if (k.sym == SDLK_PAUSE && (k.mod & KMOD_CTRL)) BreakPressed();
                BiosKey key;
                if (k.mod & KMOD_SHIFT) key.flags17 |= kShiftFlag;
                if (k.mod & KMOD_ALT) key.flags17 |= kAltFlag;
                switch (k.sym) {
                    case SDLK_RETURN: key.ascii = 13; key.scan = 0x1C; break;
                    case SDLK_ESCAPE: key.ascii = 27; key.scan = 0x01; break;
                    case SDLK_UP: key.scan = 0x48; break;
                    case SDLK_DOWN: key.scan = 0x50; break;
                    case SDLK_LEFT: key.scan = 0x4B; break;
                    case SDLK_RIGHT: key.scan = 0x4D; break;
                    default:
                        if (k.sym >= 32 && k.sym < 127) key.ascii = static_cast<uint8_t>(k.sym);
                        else continue;
                }
                keys_.Push(key);
                break;
            }
            default:
                break;
        }
    }
}

bool SdlHost::KeyWaiting() {
    PumpEvents();
    return !keys_.Empty();
}

BiosKey SdlHost::ReadKey() {
    while (keys_.Empty()) WaitRetrace();
    return keys_.Pop();
}

void SdlHost::FlushKeys() { keys_.Clear(); }

void SdlHost::PollMouse() {
    PumpEvents();
    int x = 0, y = 0;
    uint32_t b = SDL_GetMouseState(&x, &y);
    if (impl_->renderer) {
        float lx = 0, ly = 0;
        SDL_RenderWindowToLogical(impl_->renderer, x, y, &lx, &ly);
        mouse.x = static_cast<int16_t>(lx);
        mouse.y = static_cast<int16_t>(ly * 200.0f / 240.0f);
        mouse.Clamp();
    }
    mouse.buttons = static_cast<uint8_t>(((b & SDL_BUTTON_LMASK) ? 1 : 0) | ((b & SDL_BUTTON_RMASK) ? 2 : 0) |
                                         ((b & SDL_BUTTON_MMASK) ? 4 : 0));
}

void SdlHost::Speaker(uint16_t) {}

void SdlHost::TextOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void SdlHost::BeforeExit(int) { SDL_Quit(); }

}  // namespace host
