// The SDL host's picture: the frame scaled into the window (or its
// surface), once per retrace at most.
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

// The overlay is rebuilt from the controls on each call, even when nothing else has changed. A
// change in its text or placement forces a present. Otherwise the picture is drawn only when dirty
// is set and the frame or palette differs from the copy last shown.
void SdlHost::Present() {
    if (!impl_->renderer && !impl_->surfaceMode) return;
    // The overlay is part of what the window shows, never of the frame.
    impl_->boxes = impl_->controls.Overlay(SteadyClock::now());
    std::string overlayKey;
    for (const WindowControls::Box& b : impl_->boxes) {
        // Each box adds its place as one digit, then each of its lines followed by a newline. A
        // box at place 2 with lines "A" and "B" adds "2A\nB\n", so moving a box or changing its
        // text gives a different key.
        overlayKey += static_cast<char>('0' + static_cast<int>(b.place));
        for (const std::string& line : b.lines) overlayKey += line + '\n';
    }
    if (overlayKey != impl_->shownOverlay) {
        impl_->shownOverlay = overlayKey;
        impl_->forcePresent = true;
    }
    if (!dirty && !impl_->forcePresent) return;
    // dirty is cleared before the compare below. An unchanged frame therefore costs one compare
    // and is not looked at again until dirty is set anew.
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // present.
    if (!impl_->forcePresent && std::memcmp(impl_->shownVram, vram, kFramePixels) == 0 &&
        std::memcmp(impl_->shownColours, colourTable, kPaletteBytes) == 0)
        return;
    // This branch comes before the copies below because PresentToSurface needs the previous shown
    // frame to find changed rows. It updates forcePresent and the shown copies itself.
    if (impl_->surfaceMode) {
        PresentToSurface();
        return;
    }
    // The shown copies are taken before drawing, so the next call compares against this picture.
    impl_->forcePresent = false;
    std::memcpy(impl_->shownVram, vram, kFramePixels);
    std::memcpy(impl_->shownColours, colourTable, kPaletteBytes);
    const std::vector<WindowControls::Box>& boxes = impl_->boxes;

    // The frame texture holds the screen at its own size as 32-bit pixels, so a row is
    // kScreenWidth * 4 bytes.
    FrameToArgb(vram, colourTable, impl_->argb);
    SDL_UpdateTexture(impl_->frame, nullptr, impl_->argb, kScreenWidth * 4);

    int ow = 0, oh = 0;
    // PictureRect places the picture inside the renderer's output in pixels. The black draw colour
    // is what RenderClear paints into the bars around dst.
    SDL_GetRendererOutputSize(impl_->renderer, &ow, &oh);
    Rect pic = PictureRect(ow, oh);
    SDL_Rect dst{pic.x, pic.y, pic.w, pic.h};
    SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);

    // The streaming texture is the picture's size and is re-created only when that size changes.
    // pitch / 4 turns the lock's byte pitch into pixels. If creation or locking fails, control
    // falls through to the general path below.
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
    // With render targets, the frame is first copied into a texture that is a multiple of the
    // screen size, by k.kx across and k.ky down. With kx = ky = 2, that texture is twice the
    // screen each way. If the target cannot be set, source stays the plain frame texture.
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
            // Linear filtering applies to the final stretch from the prescaled texture to dst.
            if (impl_->scaled) SDL_SetTextureScaleMode(impl_->scaled, SDL_ScaleModeLinear);
        }
        if (impl_->scaled && SDL_SetRenderTarget(impl_->renderer, impl_->scaled) == 0) {
            SDL_RenderCopy(impl_->renderer, impl_->frame, nullptr, nullptr);
            // The default target is restored before the clear below. Without this, the clear and
            // the final copy would land in the texture instead of the window.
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
            // Rows are cleared one at a time because the locked pitch can be wider than pic.w * 4
            // bytes.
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

// Only rows of the screen that changed are converted through the palette lookup into argb. The
// scaler then redraws either the whole picture or only the rows those changes reach. It writes
// straight into a 32-bit surface, or into staging that SDL_ConvertPixels turns into the surface's
// format. The window is then updated whole, or only in the rectangles that were redrawn.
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
        // Each entry is 1 when the row must be redrawn. When whole is true, every entry is 1.
        changed[y] = whole || std::memcmp(m.shownVram + at, vram + at, kScreenWidth) != 0;
    }
    m.forcePresent = false;
    m.surface = surface;
    std::memcpy(m.shownVram, vram, kFramePixels);
    std::memcpy(m.shownColours, colourTable, kPaletteBytes);
    uint32_t lut[256];
    ColourLookup(colourTable, lut);
    // argb rows that did not change keep their pixels from the previous call. A fresh surface, a
    // palette change or a shown overlay makes whole true, so every row is filled then.
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!changed[y]) continue;
        const size_t at = static_cast<size_t>(y) * kScreenWidth;
        for (size_t i = at; i < at + kScreenWidth; ++i) m.argb[i] = lut[vram[i]];
    }

    const Rect pic = PictureRect(surface->w, surface->h);
    if (pic.w <= 0 || pic.h <= 0) return;
    // This compare is made before Resize so that it still sees the old size.
    const bool resized = m.scaler.Width() != pic.w || m.scaler.Height() != pic.h;
    m.scaler.Resize(pic.w, pic.h);
    // Straight into the surface when it holds 32-bit XRGB, as X11 gives.
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    uint32_t* target = nullptr;
    int pitch = 0;
    if (direct) {
        // target points at the picture's top-left pixel inside the surface, and pitch counts
        // uint32 pixels per surface row.
        target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                             static_cast<ptrdiff_t>(pic.y) * surface->pitch) +
                 pic.x;
        pitch = surface->pitch / 4;
    } else {
        // The staging buffer is packed, so its pitch is exactly pic.w pixels.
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
        // A whole redraw is one run of output rows, from 0 up to but not including pic.h.
        runs.push_back(SharpScaler::Rows{0, pic.h});
    } else {
        // ScaleChanged redraws only the output rows that the changed screen rows reach. It returns
        // them as runs, each from first up to but not including last.
        runs = m.scaler.ScaleChanged(m.argb, changed, target, pitch);
    }
    if (!direct) {
        // Each run is converted from staging into the surface. The destination offset is pic.x
        // pixels in the surface's own bytes per pixel.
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
    // A fresh or resized picture updates the whole window, bars included. Otherwise only the
    // redrawn runs are sent. With no runs, no update is made, but presents still counts the call.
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
    // NextAfter gives the grid tick following now. Two calls within the same retrace get the same
    // tick, so the second is skipped.
    if (next == impl_->lastPresentTick) return;
    impl_->lastPresentTick = next;
    Present();
}

}  // namespace host
