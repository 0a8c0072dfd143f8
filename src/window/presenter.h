// Presenting the game's picture in the window: the 320 x 200 frame made a
// texture and scaled sharp to the window's size (or, without a GPU, scaled
// by our own scaler straight into the window's surface), the overlay's boxes
// drawn over the scaled picture (never into the frame), and screenshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "window/pacing.h"
#include "window/scaler.h"
#include "window/window_state.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace host {

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Draws into window from now on: with a renderer when a GPU draws, else
    // into the window's own surface. False (said on standard error) when
    // neither works; the window then shows nothing.
    bool Attach(SDL_Window* window);
    // Lets go of the renderer and its textures, before the window closes.
    void Detach();

    // The next present draws the whole picture again, changed or not.
    void Refresh() { forcePresent_ = true; }
    // Shows the frame (vram in colours) with the overlay's boxes if either
    // differs from what the window shows; dirty is the game's mark that it
    // drew, cleared here.
    void Present(const uint8_t* vram, const uint8_t* colours, bool& dirty, const WindowControls& controls);

    // Network lines over the picture: a box in the middle, shown when the
    // controls show none there, and one line at the bottom.
    void SetNetworkLines(const std::vector<std::string>& centre, const std::string& bottom);
    // What the overlay shows at now: the controls' boxes, and the network's
    // where they leave room.
    std::vector<WindowControls::Box> Boxes(const WindowControls& controls, SteadyClock::time_point now) const;

    // GORVANTA_FRAME_LOG: every new picture put up (and, written by the
    // host, every speaker change), with the moment.
    void OpenFrameLog(const char* path);
    std::FILE* FrameLog() const { return frameLog_; }

    // Frames actually put on the window so far, and when the last one was.
    uint64_t Presents() const { return presents_; }
    SteadyClock::time_point LastPresent() const { return lastPresentAt_; }
    std::string RendererName() const;

private:
    static constexpr int kFramePixels = kScreenWidth * kScreenHeight;

    void PresentToSurface(const uint8_t* vram, const uint8_t* colours);
    // Chooses the rows of the overlay's boxes that hide the least.
    void PlaceBoxes(const uint8_t* vram, const uint8_t* colours);
    void LogFrame(const uint8_t* vram, const uint8_t* colours);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;   // 320 x 200, nearest
    SDL_Texture* scaled_ = nullptr;  // integer multiple, linear to the window
    int scaledW_ = 0, scaledH_ = 0;
    bool targets_ = false;
    bool software_ = false;
    // No GPU: the picture is scaled straight into the window's surface and
    // only the rows that changed are redrawn and sent.
    bool surfaceMode_ = false;
    SDL_Surface* surface_ = nullptr;  // the one last drawn into
    std::vector<uint32_t> staging_;   // for a surface not in 32-bit XRGB
    SharpScaler scaler_;
    bool forcePresent_ = true;
    uint64_t presents_ = 0;
    SteadyClock::time_point lastPresentAt_;
    uint32_t argb_[kFramePixels];
    // What the window shows now, to skip presenting the same picture again.
    uint8_t shownVram_[kFramePixels];
    uint8_t shownColours_[kPaletteBytes];

    std::vector<WindowControls::Box> boxes_;
    std::string shownOverlay_;
    // The frame rows the boxes stand at (-1: their place says).
    std::vector<int> boxRows_;
    SDL_Texture* overlay_ = nullptr;
    int overlayW_ = 0, overlayH_ = 0;
    std::vector<std::string> netCentre_;
    std::string netBottom_;

    std::FILE* frameLog_ = nullptr;
    uint64_t loggedFrame_ = 0;
};

// Writes the picture (vram in colours) as a PNG in the current directory and
// returns its name ("" on failure): the 320 x 200 frame, or as seen (1280 x
// 960, without the bars and the overlay). The name, or why there is none,
// goes to standard error and over the picture (controls' message).
std::string Screenshot(const uint8_t* vram, const uint8_t* colours, bool asSeen, WindowControls& controls);

}  // namespace host
