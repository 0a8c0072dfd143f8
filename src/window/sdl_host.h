// The SDL host: a window standing in for the VGA screen, a steady 70 Hz clock
// for the retrace, the keyboard and mouse, and a square wave for the speaker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

struct SDL_Window;

namespace host {

struct SdlOptions {
    // Window size; 0 picks 1280 x 960 or the largest 4:3 size the desktop holds.
    int width = 0;
    int height = 0;
    bool audio = true;
    // Catch SIGINT as Ctrl-Break (the game's own program does; tests do not).
    bool catchSigint = true;
    // Restore and keep the window's size, place, full-screen state and
    // volume in window.ini (the game's own program does).
    bool rememberWindow = false;
    // Game controllers act as keys and mouse.
    bool gamepads = true;
};

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;

    // Starts SDL's video; false when no video is available. The sound device
    // (when there is one) opens beside the game, and game controllers are
    // looked for, once the first picture is up.
    bool Open(const SdlOptions& options = SdlOptions());

    void SetVideoMode(int mode) override;
    void DoWaitRetrace() override;
    void DoWait(uint16_t ms) override;
    TimeOfDay DoNow() override;
    bool DoKeyWaiting() override;
    BiosKey DoReadKey() override;
    void DoFlushKeys() override;
    void DoPollMouse() override;
    void DoIdlePoint() override;
    void Speaker(uint16_t hz) override;
    void TextOut(const std::string& text) override;
    void BeforeExit(int code) override;
    void OnMark(GameMark mark) override;
    // GORVANTA.CFG in the window's configuration folder (settings_file.h).
    int DoReadConfig(uint8_t* bytes, int max) override;
    bool DoSaveConfig(const uint8_t* bytes, int size) override;

    // Handles every event waiting in SDL's queue.
    void PumpEvents();
    // Shows the picture now if it differs from what is on the window.
    void Present();
    // Borderless fullscreen on the window's display, or back.
    void ToggleFullscreen();
    // Writes the current picture as a PNG in the current directory and
    // returns its name ("" on failure): the 320 x 200 frame, or as seen
    // (1280 x 960, without the bars). The name shows over the picture.
    std::string Screenshot(bool asSeen = false);

    // A recorded game plays: the player's keys steer the playback (Space,
    // Tab, Esc) and never reach the game.
    void SetPlayback(bool on);
    void SetTitle(const std::string& title);
    // Esc in a playback ends it; the host then calls this, when set.
    void (*onStopPlayback)() = nullptr;
    // The playback is over: says so (what, and the details under it) in the
    // title and over the last picture, waits for Esc or the window's
    // closing, then ends with code.
    [[noreturn]] void HoldUntilClosed(const std::string& what, const std::vector<std::string>& details, int code);
    // Says over the picture and in the title that the game is over for the
    // window, and what the keys do now (opening the window if the game has
    // not, or has closed it); the caller waits for them.
    void ShowEnd(const std::string& what, const std::string& hint, const std::vector<std::string>& details = {});

    // A network game: the network is served at every look at the window's
    // events, whatever the window does (paused, in its help, minimised,
    // without the focus, busy); losing the focus pauses nothing.
    void SetNetworkGame(std::function<void()> serve);
    // Told when the game's holding (pause, key help) begins and ends.
    std::function<void(bool held)> onHold;
    // Network lines over the picture: a box in the middle (a waiting or
    // joining screen, a pause at the host), shown when the window's own
    // controls show none there, and one line at the bottom (whose turn).
    void SetNetworkLines(const std::vector<std::string>& centre, const std::string& bottom);
    // A short message at the bottom (a machine went or came back).
    void Notice(const std::string& text);
    // Hosting through a relay: the invite (the room's code, the relay's URL)
    // that F7 copies to the clipboard, over the picture while overPicture
    // (until the game starts). An empty code: no invite, F7 is the game's.
    void SetInvite(const std::string& code, const std::string& relay, bool overPicture);
    // Puts the invite's command on the clipboard and says so over the
    // picture; false (said too) when there is none or SDL cannot.
    bool CopyInvite();

    // The window's own controls, for tests.
    bool Held() const;
    double ClockRate() const;
    bool HelpShown() const;
    int Volume() const;
    // What the overlay shows now, one line per line of its boxes.
    std::vector<std::string> OverlayLines() const;
    int GamepadCount() const;

    SDL_Window* Window() const;
    bool Fullscreen() const;
    // A sound device to play on (it may be resting, closed, until a tone);
    // waits for one being opened.
    bool AudioOpen() const;
    // The device is open now (its thread runs).
    bool AudioDeviceRunning() const;
    // Frames actually put on the window so far.
    uint64_t Presents() const;
    // When the last of them was put up.
    std::chrono::steady_clock::time_point LastPresent() const;
    // Retrace waits that slept until an event because nothing happened.
    uint64_t IdleWaits() const;
    std::string RendererName() const;

private:
    // The window's parts (presenter.h, events.h) and what they share.
    struct Impl;
    Impl* impl_;

    void PumpEventsSoon();
    void PresentOncePerRetrace();
    void OpenWindow();
    void CloseWindow();
    void RestAudioWhenSilent();
    // What a window key asks for (a WindowAction), then the volume and rate
    // the controls now say.
    void DoWindowAction(int action);
    // While the game is held (paused, help, focus lost): the overlay shows,
    // the sound and the game's clock stand, events are still handled.
    void HoldWhileHeld();
    void ApplyRate();
    void SaveSettings();
    // Moves a new window to the place asked for once a window manager has
    // put it a frame's breadth off.
    void KeepThePlaceAskedFor();
    void ServeNetwork();
};

}  // namespace host
