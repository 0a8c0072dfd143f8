/*
 * Puts the game's 320 x 200 frame and the overlay's boxes on the window. Attach picks one of two
 * paths. The first is an SDL renderer, used only where a GPU render node exists and the renderer
 * is not drawn by the CPU. The second is the window's own surface. Present rebuilds the boxes on
 * each call, places the Least boxes again only when the overlay's text changes, and skips frames
 * identical to the one shown. It then draws through the surface path or one of the renderer paths.
 * shownVram_, shownColours_ and forcePresent_ are shared by these steps. Attach must come before
 * Present, and Detach before the window closes.
 */
#include "window/presenter.h"

#include <SDL.h>
#include <dirent.h>

#include <cstring>

#include "host/geometry.h"
#include "window/frame.h"
#include "window/overlay.h"

namespace host {

namespace {
// Returns true only when the renderer's name starts with "opengl" and its GL renderer string names
// a software rasterizer. Any failed query gives false, so the renderer is kept.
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
    // Without /dev/dri, Attach never tries an accelerated renderer.
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    // Scans the whole directory; any entry whose name starts with "renderD" counts.
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
    closedir(dir);
    return found;
}
}  // namespace

Presenter::~Presenter() { Detach(); }

bool Presenter::Attach(SDL_Window* window) {
    window_ = window;
    surfaceMode_ = false;
    surface_ = nullptr;
    if (RenderNodePresent()) {
        // Any renderer that is left here is kept only if it passes the emulation check below.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        SDL_RendererInfo probe{};
        if (renderer_ && (OpenGlIsEmulated(renderer_) ||
                          (SDL_GetRendererInfo(renderer_, &probe) == 0 && (probe.flags & SDL_RENDERER_SOFTWARE)))) {
            // OpenGL drawn by the CPU (a virtual display, no GPU driver),
            // or a software renderer, is much slower than our own scaler
            // drawing into the window's surface.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
    }
    if (!renderer_) {
        // The window's surface itself, not one SDL would emulate with an
        // OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(window_)) {
            // In surface mode, targets_, software_ and frame_ are left unset, and Present takes
            // only the surface path.
            surfaceMode_ = true;
            return true;
        }
    }
    // Last resort when the surface cannot be had: any renderer at all. If it turns out to be
    // software, software_ makes Present scale on the CPU.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        std::fprintf(stderr, "gorvanta: cannot draw in the window: %s\n", SDL_GetError());
        return false;
    }
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
    // Nearest sampling keeps each frame pixel a solid block when the frame is copied into the
    // integer-multiple target.
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    return true;
}

void Presenter::Detach() {
    // Textures are destroyed before the renderer that owns them. Every pointer is reset, so Attach
    // can run again afterwards.
    if (overlay_) SDL_DestroyTexture(overlay_);
    overlay_ = nullptr;
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    scaled_ = nullptr;
    frame_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    surfaceMode_ = false;
    surface_ = nullptr;
    scaledW_ = scaledH_ = 0;
}

void Presenter::SetNetworkLines(const std::vector<std::string>& centre, const std::string& bottom) {
    // The copies take effect at the next Present, whose overlay key notices the change.
    netCentre_ = centre;
    netBottom_ = bottom;
}

// The controls' boxes come first. The network's centre box is added with the Box's default place,
// and only when the controls have no Centre box; its bottom line is added only when they have no
// Bottom box.
std::vector<WindowControls::Box> Presenter::Boxes(const WindowControls& controls, SteadyClock::time_point now) const {
    std::vector<WindowControls::Box> all = controls.Overlay(now);
    bool centre = false, bottom = false;
    for (const WindowControls::Box& b : all) {
        centre = centre || b.place == WindowControls::Box::Centre;
        bottom = bottom || b.place == WindowControls::Box::Bottom;
    }
    if (!centre && !netCentre_.empty()) {
        WindowControls::Box b;
        b.lines = netCentre_;
        all.push_back(b);
    }
    if (!bottom && !netBottom_.empty()) {
        WindowControls::Box b;
        b.place = WindowControls::Box::Bottom;
        b.lines.push_back(netBottom_);
        all.push_back(b);
    }
    return all;
}

void Presenter::OpenFrameLog(const char* path) {
    frameLog_ = std::fopen(path, "w");
    // Line buffering puts each entry in the file at once. If the open fails, logging stays off.
    if (frameLog_) setvbuf(frameLog_, nullptr, _IOLBF, 0);
}

void Presenter::LogFrame(const uint8_t* vram, const uint8_t* colours) {
    if (!frameLog_) return;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    // The hash covers the pixels, then the palette. The same picture presented twice in a row is
    // logged once, as "F <hash> <microseconds on the steady clock>".
    for (int i = 0; i < kFramePixels; ++i) h = (h ^ vram[i]) * 1099511628211ull;
    for (int i = 0; i < kPaletteBytes; ++i) h = (h ^ colours[i]) * 1099511628211ull;
    if (h == loggedFrame_) return;
    loggedFrame_ = h;
    std::fprintf(
        frameLog_, "F %016llx %lld\n", static_cast<unsigned long long>(h),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count()));
}

void Presenter::Present(const uint8_t* vram, const uint8_t* colours, bool& dirty, const WindowControls& controls) {
    // Nothing is attached, so nothing is drawn and dirty stays set.
    if (!renderer_ && !surfaceMode_) return;
    // The overlay is part of what the window shows, never of the frame.
    boxes_ = Boxes(controls, SteadyClock::now());
    std::string overlayKey;
    for (const WindowControls::Box& b : boxes_) {
        // The key is the place as a digit, then each line ending in a newline. Any change of text
        // or place redraws the whole picture and chooses the rows again.
        overlayKey += static_cast<char>('0' + static_cast<int>(b.place));
        for (const std::string& line : b.lines) overlayKey += line + '\n';
    }
    if (overlayKey != shownOverlay_) {
        shownOverlay_ = overlayKey;
        forcePresent_ = true;
        // Must follow Boxes, because PlaceBoxes reads boxes_ and measures from this picture.
        PlaceBoxes(vram, colours);
    }
    // boxes_ is rebuilt on every call, so the rows chosen at placement are copied back each time
    // by index. They stay put while the overlay is unchanged.
    for (size_t i = 0; i < boxes_.size() && i < boxRows_.size(); ++i) boxes_[i].frameRow = boxRows_[i];
    // dirty is cleared only when the present goes ahead.
    if (!dirty && !forcePresent_) return;
    dirty = false;
    // A dialog redraws its resting pointer every retrace: same picture, no
    // present.
    if (!forcePresent_ && std::memcmp(shownVram_, vram, kFramePixels) == 0 &&
        std::memcmp(shownColours_, colours, kPaletteBytes) == 0)
        return;
    LogFrame(vram, colours);
    // The surface path updates forcePresent_ and the shown copies itself, because it needs the old
    // shownVram_ to find the rows that changed.
    if (surfaceMode_) {
        PresentToSurface(vram, colours);
        return;
    }
    forcePresent_ = false;
    std::memcpy(shownVram_, vram, kFramePixels);
    std::memcpy(shownColours_, colours, kPaletteBytes);
    const std::vector<WindowControls::Box>& boxes = boxes_;

    // The palette turns the 8-bit frame into ARGB, which is uploaded to the 320 x 200 texture.
    FrameToArgb(vram, colours, argb_);
    SDL_UpdateTexture(frame_, nullptr, argb_, kScreenWidth * 4);

    int ow = 0, oh = 0;
    // The output size is taken from the renderer, in pixels.
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    Rect pic = PictureRect(ow, oh);
    SDL_Rect dst{pic.x, pic.y, pic.w, pic.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);

    if (software_) {
        // Scaling on the CPU once beats the software renderer's two stretches.
        scaler_.Resize(pic.w, pic.h);
        if (!scaled_ || scaledW_ != pic.w || scaledH_ != pic.h) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pic.w, pic.h);
            scaledW_ = pic.w;
            scaledH_ = pic.h;
        }
        void* pixels = nullptr;
        int pitch = 0;
        // If the lock fails, control falls through to the texture path below with frame_ as its
        // source.
        if (scaled_ && SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) == 0) {
            scaler_.Scale(argb_, static_cast<uint32_t*>(pixels), pitch / 4);
            // The boxes are opaque, so they are drawn straight into the scaled picture.
            if (!boxes.empty()) DrawOverlay(static_cast<uint32_t*>(pixels), pitch / 4, pic.w, pic.h, boxes);
            SDL_UnlockTexture(scaled_);
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
            SDL_RenderPresent(renderer_);
            ++presents_;
            lastPresentAt_ = SteadyClock::now();
            return;
        }
    }
    SDL_Texture* source = frame_;
    if (targets_) {
        Prescale k = PrescaleFor(pic);
        // For example, kx = 4 and ky = 5 give a 1280 x 1000 target. frame_ is copied into it by
        // nearest sampling, and the result is stretched linearly to dst.
        int sw = kScreenWidth * k.kx, sh = kScreenHeight * k.ky;
        if (!scaled_ || sw != scaledW_ || sh != scaledH_) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            scaledW_ = sw;
            scaledH_ = sh;
            if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        }
        // The target is set back to the window before drawing. If the target cannot be used,
        // source stays frame_.
        if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = scaled_;
        }
    }
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &dst);
    if (!boxes.empty()) {
        // A transparent layer over the picture, as large as the picture.
        if (!overlay_ || overlayW_ != pic.w || overlayH_ != pic.h) {
            if (overlay_) SDL_DestroyTexture(overlay_);
            overlay_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pic.w, pic.h);
            overlayW_ = pic.w;
            overlayH_ = pic.h;
            if (overlay_) SDL_SetTextureBlendMode(overlay_, SDL_BLENDMODE_BLEND);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (overlay_ && SDL_LockTexture(overlay_, nullptr, &pixels, &pitch) == 0) {
            // Clearing row by row follows pitch. Zero alpha leaves the picture showing everywhere
            // except under the boxes in the blended copy.
            for (int y = 0; y < pic.h; ++y)
                std::memset(static_cast<uint8_t*>(pixels) + y * pitch, 0, static_cast<size_t>(pic.w) * 4);
            DrawOverlay(static_cast<uint32_t*>(pixels), pitch / 4, pic.w, pic.h, boxes);
            SDL_UnlockTexture(overlay_);
            SDL_RenderCopy(renderer_, overlay_, nullptr, &dst);
        }
    }
    SDL_RenderPresent(renderer_);
    ++presents_;
    lastPresentAt_ = SteadyClock::now();
}

void Presenter::PlaceBoxes(const uint8_t* vram, const uint8_t* colours) {
    // Boxes that hide the least find their rows when they appear, from the
    // picture of that moment, and keep them while they stay; the other
    // boxes' rows are theirs.
    boxRows_.assign(boxes_.size(), -1);
    int ow = 0, oh = 0;
    // The size is read from the same target that Present draws into.
    if (surfaceMode_) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
            ow = surface->w;
            oh = surface->h;
        }
    } else {
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    }
    const Rect pic = PictureRect(ow, oh);
    if (pic.w <= 0 || pic.h <= 0) return;
    std::vector<bool> taken(kScreenHeight, false);
    // Converts a box's picture rows into frame rows, taking one more row to cover a partly covered
    // row. With pic.h = 1000, top 100 and height 80, frame rows 20 to 36 are marked.
    auto take = [&](int top, int height) {
        for (int y = top * kScreenHeight / pic.h; y < (top + height) * kScreenHeight / pic.h + 1; ++y)
            if (y >= 0 && y < kScreenHeight) taken[static_cast<size_t>(y)] = true;
    };
    // Boxes with fixed places are marked first, so every Least box avoids them.
    for (const WindowControls::Box& b : boxes_)
        if (b.place != WindowControls::Box::Least) {
            const BoxSize size = MeasureBox(b, pic.w, pic.h);
            take(BoxTop(b, size, pic.h), size.h);
        }
    // Least boxes are placed in order, and each one avoids those placed before it.
    for (size_t i = 0; i < boxes_.size(); ++i) {
        WindowControls::Box& b = boxes_[i];
        if (b.place != WindowControls::Box::Least) continue;
        const BoxSize size = MeasureBox(b, pic.w, pic.h);
        // Rounds up. Example: size.h = 80 and pic.h = 1000 give (16000 + 999) / 1000 = 16 rows.
        const int rows = (size.h * kScreenHeight + pic.h - 1) / pic.h;
        const int columns = (size.w * kScreenWidth + pic.w - 1) / pic.w;
        boxRows_[i] = LeastHiddenRow(vram, colours, rows, columns, taken);
        b.frameRow = boxRows_[i];
        // Marks this box's rows taken so that later Least boxes keep clear of it.
        take(BoxTop(b, size, pic.h), size.h);
    }
}

void Presenter::PresentToSurface(const uint8_t* vram, const uint8_t* colours) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // With no surface, forcePresent_ stays set, so the next call redraws everything.
    if (!surface) return;
    // Rows of the screen that differ from what the window shows; all of
    // them after a colour change, a new or resized surface, or an exposure.
    const bool fresh = forcePresent_ || surface != surface_;
    // While the overlay shows, the whole picture is drawn with it.
    const bool whole = fresh || !boxes_.empty() || std::memcmp(shownColours_, colours, kPaletteBytes) != 0;
    uint8_t changed[kScreenHeight];
    for (int y = 0; y < kScreenHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * kScreenWidth;
        changed[y] = whole || std::memcmp(shownVram_ + at, vram + at, kScreenWidth) != 0;
    }
    // The shown copies are updated before drawing, so the next call compares against this frame.
    forcePresent_ = false;
    surface_ = surface;
    std::memcpy(shownVram_, vram, kFramePixels);
    std::memcpy(shownColours_, colours, kPaletteBytes);
    uint32_t lut[256];
    ColourLookup(colours, lut);
    // Only changed rows are converted; argb_ keeps the other rows from earlier calls.
    for (int y = 0; y < kScreenHeight; ++y) {
        if (!changed[y]) continue;
        const size_t at = static_cast<size_t>(y) * kScreenWidth;
        for (size_t i = at; i < at + kScreenWidth; ++i) argb_[i] = lut[vram[i]];
    }

    const Rect pic = PictureRect(surface->w, surface->h);
    if (pic.w <= 0 || pic.h <= 0) return;
    // Compared with the scaler's previous size; a new size forces a full redraw.
    const bool resized = scaler_.Width() != pic.w || scaler_.Height() != pic.h;
    scaler_.Resize(pic.w, pic.h);
    // Straight into the surface when it holds 32-bit XRGB, as X11 gives.
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 || surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    // Surfaces that require locking are locked around every write to their pixels.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    uint32_t* target = nullptr;
    int pitch = 0;
    if (direct) {
        target = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                             static_cast<ptrdiff_t>(pic.y) * surface->pitch) +
                 pic.x;
        pitch = surface->pitch / 4;
    } else {
        // A surface in another format is drawn into staging_ first and converted run by run
        // afterwards.
        staging_.resize(static_cast<size_t>(pic.w) * static_cast<size_t>(pic.h));
        target = staging_.data();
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
        scaler_.Scale(argb_, target, pitch);
        if (!boxes_.empty()) DrawOverlay(target, pitch, pic.w, pic.h, boxes_);
        // A full redraw sends a single run covering every picture row.
        runs.push_back(SharpScaler::Rows{0, pic.h});
    } else {
        // Only rows marked changed are scaled; the runs of picture rows they cover are returned.
        runs = scaler_.ScaleChanged(argb_, changed, target, pitch);
    }
    if (!direct) {
        for (const SharpScaler::Rows& r : runs)
            SDL_ConvertPixels(pic.w, r.last - r.first, SDL_PIXELFORMAT_ARGB8888,
                              staging_.data() + static_cast<size_t>(r.first) * static_cast<size_t>(pic.w), pic.w * 4,
                              surface->format->format,
                              static_cast<uint8_t*>(surface->pixels) +
                                  static_cast<ptrdiff_t>(pic.y + r.first) * surface->pitch +
                                  pic.x * surface->format->BytesPerPixel,
                              surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // Fresh or resized pictures update the whole surface, bars included. Otherwise only the runs'
    // rectangles are sent.
    if (fresh || resized) {
        SDL_UpdateWindowSurface(window_);
    } else {
        std::vector<SDL_Rect> rects;
        for (const SharpScaler::Rows& r : runs)
            rects.push_back(SDL_Rect{pic.x, pic.y + r.first, pic.w, r.last - r.first});
        if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    }
    ++presents_;
    lastPresentAt_ = SteadyClock::now();
}

std::string Presenter::RendererName() const {
    if (surfaceMode_) return "window surface";
    SDL_RendererInfo info{};
    // An empty name means there is no renderer or its information could not be read.
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "";
    return info.name;
}

std::string Screenshot(const uint8_t* vram, const uint8_t* colours, bool asSeen, WindowControls& controls) {
    std::string png;
    bool ok = false;
    if (asSeen) {
        // The picture at the 4:3 shape the window shows, without the bars
        // and without the overlay.
        constexpr int kSeenW = 1280, kSeenH = 960;
        uint32_t argb[kScreenWidth * kScreenHeight];
        FrameToArgb(vram, colours, argb);
        SharpScaler scaler;
        scaler.Resize(kSeenW, kSeenH);
        std::vector<uint32_t> seen(static_cast<size_t>(kSeenW) * kSeenH);
        scaler.Scale(argb, seen.data(), kSeenW);
        ok = ArgbPng(seen.data(), kSeenW, kSeenH, png);
    } else {
        ok = FramePng(vram, colours, png);
    }
    // This reason stands when the PNG cannot be made; SaveScreenshot is given why to report its
    // own reason.
    std::string why = "cannot make the picture";
    const std::string name = ok ? SaveScreenshot(png, why) : "";
    // Standard output is the game's: the name goes to standard error and
    // over the picture.
    if (name.empty()) {
        std::fprintf(stderr, "gorvanta: cannot write a screenshot: %s\n", why.c_str());
        controls.ShowMessage("Cannot write a screenshot: " + why, SteadyClock::now());
        return "";
    }
    std::fprintf(stderr, "gorvanta: screenshot %s\n", name.c_str());
    controls.ShowMessage(name, SteadyClock::now());
    return name;
}

}  // namespace host
