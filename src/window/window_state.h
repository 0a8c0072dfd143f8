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
    CopyInvite,      // F7: the invite, while there is one (the game's otherwise)
    Other,           // any other key
};

enum class WindowAction {
    None,    // nothing more to do
    ToGame,  // the key is the game's
    Screenshot,
    ScreenshotSeen,
    Fullscreen,
    StopPlayback,
    CopyInvite,  // the invite to the clipboard (InviteCommand)
};

constexpr int kVolumeSteps = 10;
// How long a message (volume, a screenshot's name) stays over the picture.
constexpr auto kMessageTime = std::chrono::seconds(2);
// Held fast key: the game's clock runs this many times faster.
constexpr double kFastRate = 8.0;
constexpr double kPlaybackFastRate = 16.0;

// What the game's screen of the moment answers to, for the key help.
struct GameScreen {
    enum Kind {
        Other,      // the game takes no keys (start-up, a shot's flight)
        Dialog,     // a dialog waits on keys (those listed)
        Turn,       // a human's turn at the control panel
        Computers,  // the computers play their turns: Esc stops them
    } kind = Other;
    // A dialog's keys as the game names them: "Esc", "\x11\xD9" (Enter),
    // "O", "\x18" (an arrow), "Bild\x19" (Page Down), "Pos1" (Home), ...
    std::vector<std::string> keys;
};

// The screen a dialog's keys make (the control panel's power buttons are the
// only ones with Home and End: their keys make a human's turn).
GameScreen ScreenOfDialog(const std::vector<std::string>& keys);

class WindowControls {
public:
    // The game's screen, as the host last saw it; the key help follows it.
    GameScreen screen;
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
    // Lines between the heading and the hint say more (a verdict's
    // figures).
    void Finished(const std::string& what, const std::string& hint = "Esc closes the window",
                  const std::vector<std::string>& details = {});

    // The game is held (paused, help open, focus lost) and its clock stands.
    bool Held() const;
    // The rate of the game's clock now.
    double Rate() const;

    int Volume() const { return volume_; }
    void SetVolume(int v);
    // Volume as a factor of the speaker's loudness, 0 (mute) .. 1.
    double Gain() const;

    void ShowMessage(const std::string& text, SteadyClock::time_point now);

    // Hosting through a relay: the room's invite code and the relay's URL,
    // which F7 copies as a command a friend runs to join; shown over the
    // picture too while overPicture (until the game starts). An empty code
    // ends the invite, and F7 is the game's again.
    void SetInvite(const std::string& code, const std::string& relay, bool overPicture);
    const std::string& InviteCode() const { return inviteCode_; }
    // "gorvanta --join K7PQ2M --relay ws://...", the URL quoted for a shell
    // when it needs it.
    std::string InviteCommand() const;

    // What the overlay shows at now, top to bottom; empty: nothing. The
    // first line of a box is its heading.
    struct Box {
        // Least: where it hides the least of the picture (the host chooses
        // the frame row it starts at, frameRow, when the box appears).
        enum Place { Centre, Top, Bottom, Least } place = Centre;
        std::vector<std::string> lines;
        int frameRow = -1;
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
    std::vector<std::string> finishedDetails_;
    int volume_ = kVolumeSteps;
    std::string message_;
    SteadyClock::time_point messageUntil_{};
    std::string inviteCode_;
    std::string inviteRelay_;
    bool inviteShown_ = false;
};

// The command that joins a room of a relay: "gorvanta --join CODE --relay
// URL", the URL in single quotes when it holds anything a shell would read.
std::string JoinCommand(const std::string& code, const std::string& relay);

// The key help's lines (heading first): the keys of the game's screen (or
// of a playback, or of its end: finishedHint), then the window's own (with
// the invite's key when there is an invite to copy).
std::vector<std::string> HelpLines(bool playback, const GameScreen& screen = GameScreen(),
                                   const std::string& finishedHint = "", bool invite = false);

// text cut into lines of at most width characters, at blanks where it can.
std::vector<std::string> WrapText(const std::string& text, size_t width);

// The window's remembered settings: $XDG_CONFIG_HOME/gorvanta/window.ini.
struct WindowSettings {
    bool hasPlace = false;  // x and y were given
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0: not given
    bool fullscreen = false;
    int volume = kVolumeSteps;
    bool pauseOnFocusLoss = true;
    // relay=: the relay a code is joined at when neither --relay nor
    // $GORVANTA_RELAY names one ("": none). A ws:// or wss:// URL.
    std::string relay;
};

// A relay's URL as window.ini takes it: ws:// or wss://, then a host, at
// most kMaxRelayUrl characters, printable ASCII without blanks, quotes or
// backslashes.
constexpr size_t kMaxRelayUrl = 256;
bool IsRelayUrl(const std::string& url);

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
