/*
 * WindowControls holds the window's own controls (help, pause, fast running, volume, messages, the
 * invite), and the host feeds it keys, clicks and focus changes and acts on the WindowAction each
 * key returns. Rate and Gain turn that state into the game clock's speed and the sound's loudness,
 * and Overlay turns it into the boxes drawn over the picture. HelpLines, DialogHelp and WrapText
 * build the key help's text from the GameScreen the host last set. The window.ini functions find,
 * read, check, write and save the window's remembered settings.
 */
#include "window/window_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/safe_file.h"

namespace host {

namespace {
// A rate of the game's clock as the overlay and the help say it: "8x".
std::string Times(double rate) { return std::to_string(static_cast<int>(rate)) + "x"; }
}  // namespace

// Each branch returns at once, so only keys that reach the end of the switch (Other, or CopyInvite
// with no invite) can go to the game.
WindowAction WindowControls::KeyDown(WindowKey key, bool repeat, SteadyClock::time_point now) {
    // Open help: any key closes it and goes no further.
    if (help_) {
        // Auto-repeats are swallowed without closing the help, so only a fresh press closes it;
        // the Help key itself also lands here and closes it.
        if (!repeat) help_ = false;
        return WindowAction::None;
    }
    switch (key) {
        case WindowKey::Help:
            if (!repeat) help_ = true;
            return WindowAction::None;
        case WindowKey::Pause:
        case WindowKey::PlaybackPause:
            if (!repeat) paused_ = !paused_;
            return WindowAction::None;
        // Set on every press, repeats included, and cleared only by KeyUp, FocusLost or Finished;
        // Rate reads it while the key stays down.
        case WindowKey::Fast: fast_ = true; return WindowAction::None;
        case WindowKey::VolumeDown:
        case WindowKey::VolumeUp:
            // Repeats are not filtered, so holding F9 or F10 keeps stepping the volume until
            // SetVolume clamps it at 0 or kVolumeSteps.
            SetVolume(volume_ + (key == WindowKey::VolumeUp ? 1 : -1));
            ShowMessage(volume_ == 0 ? std::string("Sound off")
                                     : "Volume " + std::to_string(volume_) + "/" + std::to_string(kVolumeSteps),
                        now);
            return WindowAction::None;
        // A held key yields one screenshot or toggle, not one per repeat.
        case WindowKey::Screenshot: return repeat ? WindowAction::None : WindowAction::Screenshot;
        case WindowKey::ScreenshotSeen: return repeat ? WindowAction::None : WindowAction::ScreenshotSeen;
        case WindowKey::Fullscreen: return repeat ? WindowAction::None : WindowAction::Fullscreen;
        // Unlike the other actions, this is returned for repeats too.
        case WindowKey::PlaybackStop: return WindowAction::StopPlayback;
        case WindowKey::CopyInvite:
            // With no invite, F7 falls out of the switch and is handled like any other key.
            if (inviteCode_.empty()) break;
            return repeat ? WindowAction::None : WindowAction::CopyInvite;
        case WindowKey::Other: break;
    }
    // A paused game hears nothing; a playback's game hears only the recording.
    if (playback || Held()) return WindowAction::None;
    // Reached only when the game is neither a playback nor held.
    return WindowAction::ToGame;
}

// Only Fast has a release that matters; other key-ups change nothing.
void WindowControls::KeyUp(WindowKey key) {
    if (key == WindowKey::Fast) fast_ = false;
}

// Returns true when the click closed the help, so the host does not pass it on.
bool WindowControls::Click() {
    if (!help_) return false;
    help_ = false;
    return true;
}

void WindowControls::FocusLost() {
    // Focus loss pauses only when window.ini allows it, but fast running always stops.
    if (pauseOnFocusLoss) focusLost_ = true;
    // A held key's release goes to another window.
    fast_ = false;
}

void WindowControls::FocusGained() { focusLost_ = false; }

void WindowControls::Finished(const std::string& what, const std::string& hint,
                              const std::vector<std::string>& details) {
    // Pause and fast are cleared so the end box is not mixed with a pause box or a fast-playback
    // label; help and focus loss are left as they are.
    finished_ = true;
    finishedText_ = what;
    finishedHint_ = hint;
    finishedDetails_ = details;
    paused_ = false;
    fast_ = false;
}

// Any one of the three holds the game; FocusGained clears only the focus part.
bool WindowControls::Held() const { return help_ || paused_ || focusLost_; }

double WindowControls::Rate() const {
    if (Held()) return 0.0;
    // For example, holding fast runs the clock at 16 in a playback and at 8 in a live game, while
    // any held state gives 0 first.
    if (fast_) return playback ? kPlaybackFastRate : kFastRate;
    return 1.0;
}

// Clamps to 0..kVolumeSteps, so -1 becomes 0 and 11 becomes 10.
void WindowControls::SetVolume(int v) { volume_ = v < 0 ? 0 : v > kVolumeSteps ? kVolumeSteps : v; }

double WindowControls::Gain() const {
    // Each step a quarter softer (about 2.5 dB) down to the first; 0 is mute.
    if (volume_ <= 0) return 0.0;
    double g = 1.0;
    // Multiplies by 0.75 once for each step below the top: volume 10 gives 1.0, 8 gives 0.5625,
    // and 1 gives about 0.075.
    for (int i = volume_; i < kVolumeSteps; ++i) g *= 0.75;
    return g;
}

void WindowControls::ShowMessage(const std::string& text, SteadyClock::time_point now) {
    message_ = text;
    messageUntil_ = now + kMessageTime;
}

// Boxes are pushed in a fixed order: help or pause in the centre, then the end or fast-playback
// box, then the invite at the top, then a live message.
std::vector<WindowControls::Box> WindowControls::Overlay(SteadyClock::time_point now) const {
    std::vector<Box> boxes;
    if (help_) {
        Box b;
        // The help shows the finished hint only after Finished has been called.
        b.lines = HelpLines(playback, screen, finished_ ? finishedHint_ : std::string(), !inviteCode_.empty());
        boxes.push_back(b);
    } else if (paused_ || focusLost_) {
        Box b;
        b.lines.push_back("Paused");
        // The second line tells apart an explicit pause from a hold caused only by focus loss.
        if (paused_)
            b.lines.push_back(playback ? "Space resumes" : "Pause resumes");
        else
            b.lines.push_back("until the window has the focus");
        boxes.push_back(b);
    }
    // The end, the fast playback and the messages stand where they hide
    // the least of the picture.
    if (finished_) {
        Box b;
        b.place = Box::Least;
        b.lines.push_back(finishedText_);
        b.lines.insert(b.lines.end(), finishedDetails_.begin(), finishedDetails_.end());
        b.lines.push_back(finishedHint_);
        boxes.push_back(b);
    } else if (playback && fast_ && !Held()) {
        Box b;
        b.place = Box::Least;
        b.lines.push_back("Playback \x10\x10 " + Times(kPlaybackFastRate));
        boxes.push_back(b);
    }
    // The invite stands at the top until the game starts (the help covers
    // it meanwhile).
    if (inviteShown_ && !inviteCode_.empty() && !help_) {
        Box b;
        b.place = Box::Top;
        b.lines = {"Invite code: " + inviteCode_, "F7 copies the invite"};
        boxes.push_back(b);
    }
    // A message stops showing once now reaches messageUntil_, with no call needed to clear it.
    if (!message_.empty() && now < messageUntil_) {
        Box b;
        b.place = Box::Least;
        b.lines.push_back(message_);
        boxes.push_back(b);
    }
    return boxes;
}

// An empty code turns the invite off everywhere it is checked: the overlay, the help line and F7.
void WindowControls::SetInvite(const std::string& code, const std::string& relay, bool overPicture) {
    inviteCode_ = code;
    inviteRelay_ = relay;
    inviteShown_ = overPicture;
}

std::string WindowControls::InviteCommand() const { return JoinCommand(inviteCode_, inviteRelay_); }

// Always prints the code unquoted; only the relay may need quoting.
std::string JoinCommand(const std::string& code, const std::string& relay) {
    std::string command = "gorvanta --join " + code;
    if (relay.empty()) return command;
    bool plain = true;
    for (char c : relay)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr(":/._-~%@+=,", c) != nullptr);
    if (plain) return command + " --relay " + relay;
    // In single quotes a shell reads nothing; a quote itself ends them,
    // stands escaped, and opens them again.
    std::string quoted = "'";
    // For example, a'b becomes 'a'\''b' once the closing quote is added.
    for (char c : relay) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return command + " --relay " + quoted + "'";
}

// Only the message's timeout changes the overlay by itself; every other change comes from a call.
SteadyClock::time_point WindowControls::OverlayChangesAt(SteadyClock::time_point now) const {
    if (!message_.empty() && now < messageUntil_) return messageUntil_;
    return SteadyClock::time_point::max();
}

// Any "Pos1" among the keys makes it a Turn, whatever else is listed.
GameScreen ScreenOfDialog(const std::vector<std::string>& keys) {
    GameScreen screen;
    screen.keys = keys;
    screen.kind = GameScreen::Dialog;
    for (const std::string& k : keys)
        if (k == "Pos1") screen.kind = GameScreen::Turn;
    return screen;
}

namespace {

// The game's name for the dialog key that the help lists as Enter.
const std::string kEnterText("\x11\xD9", 2);

// " NAME       what it does", the name padded to its column.
std::string KeyLine(const std::string& name, const std::string& what) {
    // Pads " name" to 12 columns so the descriptions line up; a longer name gets a single space
    // instead, e.g. " Esc" plus 8 blanks then "cancel".
    std::string line = " " + name;
    if (line.size() < 12)
        line.resize(12, ' ');
    else
        line += ' ';
    return line + what;
}

// Characters as a short list: runs of three or more as "A-F".
std::string CharacterList(std::string chars) {
    // Sorting and removing duplicates first lets runs be found by adjacent values; e.g. "FABCEO"
    // becomes "ABCEFO".
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    std::string out;
    // From i, j moves over consecutive characters; "ABCEFO" gives the runs A..C, E..F and O,
    // written as "A-C E F O".
    for (size_t i = 0; i < chars.size();) {
        size_t j = i;
        while (j + 1 < chars.size() && chars[j + 1] == chars[j] + 1) ++j;
        if (!out.empty()) out += ' ';
        // Only runs of three or more get a dash; a pair is written as two letters.
        if (j - i >= 2)
            out += std::string(1, chars[i]) + "-" + chars[j];
        else
            for (size_t k = i; k <= j; ++k) out += (k > i ? " " : "") + std::string(1, chars[k]);
        i = j + 1;
    }
    return out;
}

// What a dialog's keys do, a line for each kind of key it has.
std::vector<std::string> DialogHelp(const std::vector<std::string>& keys) {
    // Each key falls into at most one kind; keys of no kind are left out of the help.
    bool enter = false, esc = false;
    std::string arrows, letters, pages, ends;
    for (const std::string& k : keys) {
        // A repeated key of the same kind is listed only once, and letters are deduplicated later
        // by CharacterList.
        if (k == kEnterText) {
            enter = true;
        } else if (k == "Esc") {
            esc = true;
        } else if (k.size() == 1 && k[0] >= '\x18' && k[0] <= '\x1b') {
            if (arrows.find(k[0]) == std::string::npos) arrows += k[0];
        } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) > ' ' && static_cast<unsigned char>(k[0]) < 0x7F) {
            letters += k[0];
        } else if (k == "Bild\x19" || k == "Bild\x18") {
            // The fifth character tells Page Down from Page Up.
            if (pages.find(k[4]) == std::string::npos) pages += k[4];
        } else if (k == "Pos1" || k == "Ende") {
            ends += k[0];
        }
    }
    std::vector<std::string> lines = {"This screen:"};
    if (enter) lines.push_back(KeyLine("Enter", "OK"));
    if (esc) lines.push_back(KeyLine("Esc", "cancel"));
    if (!arrows.empty()) {
        // In the order left, right, up, down.
        std::string names;
        for (char a : std::string("\x1b\x1a\x18\x19"))
            if (arrows.find(a) != std::string::npos) names += (names.empty() ? "" : " ") + std::string(1, a);
        lines.push_back(KeyLine(names, "the arrow buttons"));
    }
    if (!pages.empty()) {
        std::string names;
        if (pages.find('\x19') != std::string::npos) names += "PgDn";
        if (pages.find('\x18') != std::string::npos) names += names.empty() ? "PgUp" : " PgUp";
        lines.push_back(KeyLine(names, "the buttons marked so"));
    }
    if (!letters.empty()) {
        const std::string list = CharacterList(letters);
        // A list too wide for the 12-column name field goes on its own line, with the description
        // below it under an empty name.
        if (list.size() <= 10) {
            lines.push_back(KeyLine(list, "a button's marked letter"));
        } else {
            lines.push_back(" " + list);
            lines.push_back(KeyLine("", "a button's marked letter"));
        }
    }
    lines.push_back("Or click a button.");
    return lines;
}

}  // namespace

// Cuts at the last blank within width and drops that blank; a piece with no usable blank is cut
// hard at width. For "abc def ghi" at width 7 this gives "abc def" and "ghi".
std::vector<std::string> WrapText(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        size_t cut = rest.rfind(' ', width);
        // A blank at position 0 would give an empty line and no progress, so it is treated like no
        // blank at all.
        if (cut == std::string::npos || cut == 0) {
            lines.push_back(rest.substr(0, width));
            rest = rest.substr(width);
            continue;
        }
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut + 1);
    }
    // Empty text still gives one empty line, so callers always get at least one line.
    if (!rest.empty() || lines.empty()) lines.push_back(rest);
    return lines;
}

// The first case that applies wins: the end hint, then playback, then the screen's kind; the
// window's own keys follow in every case.
std::vector<std::string> HelpLines(bool playback, const GameScreen& screen, const std::string& finishedHint,
                                   bool invite) {
    std::vector<std::string> lines = {"Keys"};
    // The hint is the one Finished was given, passed in only after the game has finished.
    if (!finishedHint.empty()) {
        lines.insert(lines.end(), {"The game is over for this window:", " " + finishedHint + ".", ""});
    } else if (playback) {
        lines.insert(lines.end(), {
                                      "A recorded game plays; your keys",
                                      "do not reach it.",
                                      " Space      pause, resume",
                                      " Tab held   run up to " + Times(kPlaybackFastRate),
                                      " Esc        end the playback",
                                      "",
                                  });
    } else if (screen.kind == GameScreen::Turn) {
        lines.insert(lines.end(), {
                                      "Your turn:",
                                      " \x1b \x1a        angle 1 (Shift: 10)",
                                      " \x18 \x19        power 1 (Shift: 10)",
                                      " Home End   power least, most",
                                      " PgDn PgUp  weapon before, next",
                                      " Enter      fire",
                                      " S          Specials",
                                      "Or click a button.",
                                      "",
                                  });
    } else if (screen.kind == GameScreen::Computers) {
        lines.insert(lines.end(), {
                                      "The computers play:",
                                      " Esc        stop them after this",
                                      "            turn",
                                      "",
                                  });
    } else if (screen.kind == GameScreen::Dialog) {
        const std::vector<std::string> dialog = DialogHelp(screen.keys);
        lines.insert(lines.end(), dialog.begin(), dialog.end());
        lines.push_back("");
    } else {
        lines.insert(lines.end(), {"The game takes no keys just now.", ""});
    }
    lines.insert(lines.end(), {
                                  "Window:",
                                  " F1         this help",
                                  " Pause      pause, resume",
                                  " F11 held   run " + Times(playback ? kPlaybackFastRate : kFastRate) + " faster",
                                  " F9 F10     sound softer, louder",
                                  " F12        screenshot 320x200",
                                  " Shift+F12  screenshot as seen",
                                  " Alt+Enter  full screen and back",
                              });
    // F7 is listed only while there is an invite, matching KeyDown, which otherwise gives the key
    // to the game.
    if (invite) lines.push_back(" F7         copy the invite");
    lines.insert(lines.end(), {
                                  playback ? "Closing the window ends it." : "Closing the window is Ctrl-Break.",
                                  "Any key or click closes this help.",
                              });
    return lines;
}

// ---------------------------------------------------------------- window.ini

namespace {
// The same cap limits both the text ParseWindowSettings accepts and how much LoadWindowSettings
// reads.
constexpr size_t kMaxSettingsBytes = 4096;

// Accepts only optional '-' and decimal digits, with no '+' or blanks, and leaves out untouched on
// failure.
bool ParseInt(const std::string& s, long lo, long hi, int& out) {
    // Seven characters keep v within ±9999999, so the digit loop cannot overflow a long.
    if (s.empty() || s.size() > 7) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
        if (s.size() == 1) return false;
    }
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// Strips blanks, tabs and CR, so files with CRLF line ends parse the same.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}
}  // namespace

// rfind with position 0 checks only for a prefix.
bool IsRelayUrl(const std::string& url) {
    size_t scheme = 0;
    if (url.rfind("ws://", 0) == 0)
        scheme = 5;
    else if (url.rfind("wss://", 0) == 0)
        scheme = 6;
    else
        return false;
    if (url.size() > kMaxRelayUrl || url.size() == scheme || url[scheme] == '/') return false;
    for (char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Blanks, controls, non-ASCII and shell quote characters are refused, so an accepted URL
        // is one line of plain text.
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '\\' || c == '`') return false;
    }
    return true;
}

// A variable that is set but not an absolute path is treated as unset.
std::string WindowSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/gorvanta/window.ini";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/gorvanta/window.ini";
    return "";
}

// Any error stops at once and reports only the first fault; out is assigned only at the end, so a
// failure leaves it unchanged.
bool ParseWindowSettings(const std::string& text, WindowSettings& out, std::string& error) {
    if (text.size() > kMaxSettingsBytes) {
        error = "longer than " + std::to_string(kMaxSettingsBytes) + " bytes";
        return false;
    }
    WindowSettings s;
    bool hasX = false, hasY = false;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // A later line for the same key overwrites an earlier one.
    while (std::getline(in, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // Control characters are checked before trimming; tab and CR are allowed because Trim
        // removes them at the edges.
        for (char ch : line)
            if (const unsigned char c = static_cast<unsigned char>(ch); c < 0x20 && c != '\t' && c != '\r') {
                error = where + "control characters";
                return false;
            }
        line = Trim(line);
        // "[window]" is the only header skipped; any other bracketed line fails with "no '='".
        if (line.empty() || line[0] == '#' || line[0] == ';' || line == "[window]") continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "no '='";
            return false;
        }
        // Blanks around the key and around the value are ignored.
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        bool ok = true;
        int flag = 0;
        if (key == "x") {
            ok = ParseInt(value, -100000, 100000, s.x);
            hasX = true;
        } else if (key == "y") {
            ok = ParseInt(value, -100000, 100000, s.y);
            hasY = true;
        } else if (key == "width") {
            ok = ParseInt(value, 320, 16384, s.width);
        } else if (key == "height") {
            ok = ParseInt(value, 240, 16384, s.height);
        } else if (key == "fullscreen") {
            ok = ParseInt(value, 0, 1, flag);
            s.fullscreen = flag == 1;
        } else if (key == "volume") {
            ok = ParseInt(value, 0, kVolumeSteps, s.volume);
        } else if (key == "pause_on_focus_loss") {
            ok = ParseInt(value, 0, 1, flag);
            s.pauseOnFocusLoss = flag == 1;
        } else if (key == "relay") {
            // Empty: none.
            ok = value.empty() || IsRelayUrl(value);
            // An invalid value is stored too, but the ok check below then rejects the whole file.
            s.relay = value;
        } else {
            error = where + "unknown setting '" + key.substr(0, 32) + "'";
            return false;
        }
        if (!ok) {
            error = where + "bad value for " + key;
            return false;
        }
    }
    // Width's minimum is 320 and height's is 240, so a zero here means the key was never given;
    // one without the other is an error.
    if ((s.width == 0) != (s.height == 0)) {
        error = "width and height go together";
        return false;
    }
    // hasPlace is only true when both coordinates were given.
    if (hasX != hasY) {
        error = "x and y go together";
        return false;
    }
    s.hasPlace = hasX;
    out = s;
    return true;
}

// Writes only keys that ParseWindowSettings accepts, so a saved file reads back; its values are
// written as they stand.
std::string FormatWindowSettings(const WindowSettings& s) {
    std::ostringstream out;
    out << "# The Gorvanta window, as it was left.\n[window]\n";
    if (s.hasPlace) out << "x=" << s.x << "\ny=" << s.y << "\n";
    // Width and height are written as a pair, keyed on width alone.
    if (s.width > 0) out << "width=" << s.width << "\nheight=" << s.height << "\n";
    out << "fullscreen=" << (s.fullscreen ? 1 : 0) << "\n";
    out << "volume=" << s.volume << "\n";
    out << "pause_on_focus_loss=" << (s.pauseOnFocusLoss ? 1 : 0) << "\n";
    // Only a URL that reads back (one set by hand is kept as it was read).
    if (IsRelayUrl(s.relay)) out << "relay=" << s.relay << "\n";
    return out.str();
}

// Any fault gives the defaults instead of part of the file.
WindowSettings LoadWindowSettings(const std::string& path) {
    WindowSettings s;
    if (path.empty()) return s;
    struct stat st {};
    // Any stat failure, not only a missing file, returns the defaults without a message.
    if (stat(path.c_str(), &st) != 0) return s;  // none yet
    std::string error;
    // Only a regular file, opened without waiting on a FIFO.
    const int fd = OpenRegularFile(path, error);
    if (fd >= 0) {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried rather than treated as an error.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = std::strerror(errno);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            // Reading stops once the text passes the cap, so an endless or huge file is not read
            // to its end.
            if (text.size() > kMaxSettingsBytes) {
                error = "longer than " + std::to_string(kMaxSettingsBytes) + " bytes";
                break;
            }
        }
        close(fd);
        // Parsing runs only if opening and reading left no error text.
        if (error.empty() && ParseWindowSettings(text, s, error)) return s;
    }
    // Reached on an open, read or parse failure, printing whatever text is left in error.
    std::fprintf(stderr, "gorvanta: ignoring %s: %s\n", path.c_str(), error.c_str());
    return WindowSettings();
}

// at runs over each '/' after the first character and finally the full length, so "/a/b" makes
// "/a" and then "/a/b".
bool MakeDirectories(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        // EEXIST is tolerated here; the final stat then checks that the path really is a directory
        // and not a file.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path, as WindowSettingsPath gives without HOME, saves nothing.
void SaveWindowSettings(const std::string& path, const WindowSettings& s) {
    if (path.empty()) return;
    // The directory is everything before the last '/'.
    const std::string dir = path.substr(0, path.find_last_of('/'));
    const std::string text = FormatWindowSettings(s);
    // Set in advance as the message for a MakeDirectories failure; if the write fails instead,
    // whatever WriteFileWhole leaves in why is printed.
    std::string why = "cannot make its folder";
    // As every file the programs write: whole or not at all (host/safe_file.h).
    if (!MakeDirectories(dir) || !WriteFileWhole(path, text.data(), text.size(), why))
        std::fprintf(stderr, "gorvanta: cannot save the window's settings in %s: %s\n", path.c_str(), why.c_str());
}

}  // namespace host
