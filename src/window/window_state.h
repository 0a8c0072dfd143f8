// The window's own controls, around the game and never seen by it: pause,
// fast running, the key help, the volume, screenshots, and the playback keys
// of a recorded game. Plain state, free of the window system, so the host
// only turns events into calls and results into actions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "window/pacing.h"

namespace host {

// The keys of the window, as the host hears them.
enum class WindowKey {
    Help,            // F1
    Pause,           // Pause (without Ctrl), a gamepad's Start
    Fast,            // F11 (held); Tab in a playback
    VolumeDown,      // F9
    VolumeUp,        // F10
    Screenshot,      // F12, Print Screen
    ScreenshotSeen,  // Shift+F12
    Fullscreen,      // Alt+Enter
    PlaybackPause,   // Space in a playback
    PlaybackStop,    // Esc in a playback
    Other,           // any other key
};

enum class WindowAction {
    None,    // nothing more to do
    ToGame,  // the key is the game's
    Screenshot,
    ScreenshotSeen,
    Fullscreen,
    StopPlayback,
};

constexpr int kVolumeSteps = 10;
// How long a message (volume, a screenshot's name) stays over the picture.
constexpr auto kMessageTime = std::chrono::seconds(2);
// Held fast key: the game's clock runs this many times faster.
constexpr double kFastRate = 8.0;
constexpr double kPlaybackFastRate = 16.0;

class WindowControls {
public:
    // A playback: the game's keys go nowhere; Space, Tab and Esc steer it.
    bool playback = false;
    // Losing the focus pauses (a setting of window.ini).
    bool pauseOnFocusLoss = true;

    WindowAction KeyDown(WindowKey key, bool repeat, SteadyClock::time_point now);
    void KeyUp(WindowKey key);
    // A click: closes the help (and is eaten) when it is open.
    bool Click();
    void FocusLost();
    void FocusGained();
    // The game came to its end for the window (a playback ended or
    // diverged, a network game was lost): say so, and what keys do now.
    void Finished(const std::string& what, const std::string& hint = "Esc closes the window");

    // The game is held (paused, help open, focus lost) and its clock stands.
    bool Held() const;
    // The rate of the game's clock now.
    double Rate() const;

    int Volume() const { return volume_; }
    void SetVolume(int v);
    // Volume as a factor of the speaker's loudness, 0 (mute) .. 1.
    double Gain() const;

    void ShowMessage(const std::string& text, SteadyClock::time_point now);

    // What the overlay shows at now, top to bottom; empty: nothing. The
    // first line of a box is its heading.
    struct Box {
        enum Place { Centre, Top, Bottom } place = Centre;
        std::vector<std::string> lines;
    };
    std::vector<Box> Overlay(SteadyClock::time_point now) const;
    // When, after now, the overlay next changes by itself (a message
    // running out); time_point::max() when never.
    SteadyClock::time_point OverlayChangesAt(SteadyClock::time_point now) const;

    bool HelpShown() const { return help_; }
    bool Paused() const { return paused_; }
    bool FastHeld() const { return fast_; }

private:
    bool help_ = false;
    bool paused_ = false;
    bool focusLost_ = false;
    bool fast_ = false;
    bool finished_ = false;
    std::string finishedText_;
    std::string finishedHint_;
    int volume_ = kVolumeSteps;
    std::string message_;
    SteadyClock::time_point messageUntil_{};
};

// The key help's lines (heading first).
std::vector<std::string> HelpLines(bool playback);

// The window's remembered settings: $XDG_CONFIG_HOME/gorvanta/window.ini.
struct WindowSettings {
    bool hasPlace = false;  // x and y were given
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0: not given
    bool fullscreen = false;
    int volume = kVolumeSteps;
    bool pauseOnFocusLoss = true;
};

// The file's path; "" when neither XDG_CONFIG_HOME nor HOME is set.
std::string WindowSettingsPath();
// Reads text as window.ini; false (with one line in error) when anything in
// it is wrong: then none of it counts.
bool ParseWindowSettings(const std::string& text, WindowSettings& out, std::string& error);
std::string FormatWindowSettings(const WindowSettings& s);
// Reads the file: a missing file gives the defaults silently; a broken or
// hostile one the defaults and one line on standard error.
WindowSettings LoadWindowSettings(const std::string& path);
// Creates dir and the directories above it; true when it is there.
bool MakeDirectories(const std::string& dir);

// Writes the file (creating its directory); a failure costs one line on
// standard error.
void SaveWindowSettings(const std::string& path, const WindowSettings& s);

}  // namespace host
