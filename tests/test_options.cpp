/*
 * Tests an options dialog and the saving and reading of its settings file. Each test scripts key
 * presses, typing and clicks, with Check callbacks placed between them, then closes the dialog
 * with Enter and runs Play(OptionsDialog). Save tests work in a fresh directory from EnterTempDir
 * and afterwards compare the file's bytes and the directory listing. Failures the test process
 * cannot cause directly, such as an unwritable directory, a read-only file or a full disk, are
 * made in a forked child that gives up root or lowers its file size limit, so the parent keeps its
 * own rights and limits.
 */
#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "game/startup.h"
#include "menu_support.h"
#include "setup/options.h"

namespace {

// The 17 bytes a save of DefaultOptions() must produce; the save test also reads them back and
// expects exactly DefaultOptions().
const std::vector<uint8_t> kDefaultBytes = {0x04, 0x01, 0x32, 0x00, 0x96, 0x00, 0x05, 0x14, 0x0A,
                                            0x00, 0x32, 0x00, 0x32, 0x00, 0x0A, 0x0A, 0x01};

// Truncates any existing file and writes bytes as its whole content; nothing reports a failed
// write, so it would only show up in later checks.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True whenever stat finds path, whatever kind of entry it is.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Everything in the current directory: a save leaves no temporary file.
std::vector<std::string> DirectoryNames() {
    // A directory that cannot be opened gives an empty list; "." and ".." are skipped so an
    // otherwise empty directory also gives an empty list.
    std::vector<std::string> names;
    if (DIR* d = opendir(".")) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted so that comparisons do not depend on the order readdir returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// What DirectoryNames must return after any save, successful or not, in a fresh temporary
// directory: the settings file and no leftover.
const std::vector<std::string> kOnlyTheFile = {"GORVANTA.CFG"};

// The account a test drops to when it runs as root, to which the system
// refuses what it refuses any user.
constexpr uid_t kNobody = 65534;

// Adds screen checks for single fields and helpers that run part of a test in a child process.
class Options : public MenuTest {
protected:
    // The value field of a number option shows value and nothing else.
    bool FieldShows(bool right, int16_t y, int32_t value) {
        // Left column fields start at 116, right column ones at 266; the box spans x1..x1+38 and
        // y-1..y+7 with the number at x1+2, so Gravity (right, y 94) is checked in 266..304 by
        // 93..101.
        const int16_t x1 = right ? 266 : 116;
        return Shows(x1, static_cast<int16_t>(y - 1), static_cast<int16_t>(x1 + 38), static_cast<int16_t>(y + 7), 8,
                     static_cast<int16_t>(x1 + 2), y, NumberToText(value, 0), 81, 2);
    }
    bool TimeOfDayShows(const std::string& name) {
        // The name is centred: its x is 286 minus 2 per character, so "Random" (6) starts at 274,
        // as the layout test expects.
        return Shows(266, 108, 304, 116, 8, static_cast<int16_t>(286 - 2 * static_cast<int>(name.size())), 109, name,
                     81, 2);
    }
    // The same centring as TimeOfDayShows: "On" starts at 286-4 = 282 and "Off" at 286-6 = 280.
    bool SoundShows(bool on) { return Shows(266, 123, 304, 131, 8, on ? 282 : 280, 124, on ? "On" : "Off", 81, 2); }

    // Runs body in a forked child, so that the limits it sets stay there;
    // passes when the child exits with 0, which body returning true gives.
    static ::testing::AssertionResult InChild(const std::function<bool()>& body) {
        // Buffered stdio output is flushed before fork so the child does not write the same
        // buffered text a second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) return ::testing::AssertionFailure() << "no child could be started";
        // _exit leaves the child without running exit handlers, flushing stdio or the test
        // framework's teardown, which belong to the parent.
        if (child == 0) _exit(body() ? 0 : 1);
        int status = 0;
        if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "the child was lost";
        // A child killed by a signal, such as an unignored SIGXFSZ, counts as a failure.
        if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the child did not exit";
        if (WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
        return ::testing::AssertionSuccess();
    }
    // The same as an ordinary account, which root, able to write anywhere, is
    // not: for root, dir and the settings file in it are handed to that
    // account first and the child becomes it (exit code 2 when it cannot).
    static ::testing::AssertionResult InChildAsOrdinaryAccount(const std::string& dir,
                                                               const std::function<bool()>& body) {
        const bool root = geteuid() == 0;
        // The chown runs in the parent, which is still root; the child can no longer do it after
        // giving up root. The file path is relative, so the caller must already be inside dir.
        if (root && (chown(dir.c_str(), kNobody, kNobody) != 0 || chown("GORVANTA.CFG", kNobody, kNobody) != 0))
            return ::testing::AssertionFailure() << "the directory could not be handed to an ordinary account";
        return InChild([&] {
            // Groups and group id are dropped before the user id, since after setuid leaves root
            // neither may be changed; exit code 2 tells this apart from body failing, which gives
            // 1.
            if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
            return body();
        });
    }
};

// One typed entry: the key that selects the field, the text typed into it, the value expected
// after Enter, a getter for the field, and the field's column and text row.
struct NumberCase {
    char key;
    const char* typed;
    int32_t expected;
    int32_t (*get)();
    bool right;
    int16_t y;
};

// Plain functions, so that NumberCase can hold them as function pointers.
int32_t Slope() { return GameOptions.SlopeFactor; }
int32_t Upper() { return GameOptions.UpperBorder; }
int32_t Lower() { return GameOptions.LowerBorder; }
int32_t Wind() { return GameOptions.MaximalWind; }
int32_t Speed() { return GameOptions.Speed; }
int32_t Rebound() { return GameOptions.ReboundPercent; }
int32_t Crumble() { return GameOptions.CrumblePercent; }
int32_t Gravity() { return GameOptions.Gravity; }

TEST_F(Options, EveryRowStandsInItsPlace) {
    const struct {
        const char* label;
        size_t hot;
        int16_t labelX, y;
        bool right;
        const char* value;
    } rows[] = {
        {"Slope factor (0-10)", 6, 24, 64, false, "1"},     {"Upper Border (32-164)", 0, 20, 79, false, "50"},
        {"Lower Border (32-164)", 0, 20, 94, false, "150"}, {"Maximal Wind (0-20)", 8, 24, 109, false, "10"},
        {"Speed (0-255)", 1, 36, 124, false, "10"},         {"Rebound Percent", 0, 183, 64, true, "50"},
        {"Crumble Percent", 0, 183, 79, true, "50"},        {"Gravity in m/s\xFD (0-99)", 0, 169, 94, true, "10"},
        {"Time of Day", 0, 191, 109, true, nullptr},        {"Sound", 1, 203, 124, true, nullptr},
    };
    Check([&] {
        EXPECT_TRUE(SunkenFrameAt(15, 42, 305, 52));
        EXPECT_TRUE(ShowsOnly(16, 43, 304, 51, 8, {{146, 44, "Options", 89, 2}}));
        for (auto r : rows) {
            SCOPED_TRACE(r.label);
            // bx is the label frame's left edge, fx the value field's, and each frame's top is two
            // pixels above the text row; Slope factor at y 64 gives a label frame 15..107 by
            // 62..72 and a field 115..155.
            const int16_t bx = r.right ? 165 : 15, fx = r.right ? 265 : 115, top = static_cast<int16_t>(r.y - 2);
            EXPECT_TRUE(RaisedFrameAt(bx, top, bx + 92, top + 10));
            EXPECT_TRUE(ShowsOnly(static_cast<int16_t>(bx + 1), static_cast<int16_t>(top + 1),
                                  static_cast<int16_t>(bx + 91), static_cast<int16_t>(top + 9), 8,
                                  HotLabel(r.labelX, r.y, r.label, r.hot)));
            EXPECT_TRUE(SunkenFrameAt(fx, top, fx + 40, top + 10));
            if (r.value) {
                EXPECT_TRUE(ShowsOnly(static_cast<int16_t>(fx + 1), static_cast<int16_t>(top + 1),
                                      static_cast<int16_t>(fx + 39), static_cast<int16_t>(top + 9), 8,
                                      {{static_cast<int16_t>(fx + 3), r.y, r.value, 81, 2}}));
            }
        }
        // The two rows without a number value: Time of Day shows Random and Sound shows On at the
        // start.
        EXPECT_TRUE(ShowsOnly(266, 108, 304, 116, 8, {{274, 109, "Random", 81, 2}}));
        EXPECT_TRUE(ShowsOnly(266, 123, 304, 131, 8, {{282, 124, "On", 81, 2}}));
        EXPECT_TRUE(RaisedFrameAt(15, 147, 155, 157));
        EXPECT_TRUE(ShowsOnly(16, 148, 154, 156, 8, HotLabel(61, 149, "Save Options", 0)));
        EXPECT_TRUE(RaisedFrameAt(165, 147, 305, 157));
        EXPECT_TRUE(ShowsOnly(166, 148, 304, 156, 8, {{227, 149, "Okay", 81, 2}}));
    });
    // Enter closes the dialog so that Play returns; every test ends this way.
    Key(keys::Enter);
    Play(OptionsDialog);
}

TEST_F(Options, TypedNumbersAreBroughtIntoTheirRange) {
    const NumberCase cases[] = {
        {'f', "99", 10, Slope, false, 64},  {'U', "5", 32, Upper, false, 79},     {'l', "", 32, Lower, false, 94},
        {'g', "abc", 0, Gravity, true, 94}, {'p', "300", 255, Speed, false, 124}, {'P', "-1", 0, Speed, false, 124},
        {'w', "15", 15, Wind, false, 109},  {'r', "77", 77, Rebound, true, 64},   {'c', "101", 100, Crumble, true, 79},
        {'G', "99", 99, Gravity, true, 94}, {'u', "164", 164, Upper, false, 79},  {'f', "0", 0, Slope, false, 64},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " <- \"" + c.typed + "\"");
        // Each case starts from the defaults so one case's value does not carry into the next.
        GameOptions = DefaultOptions();
        const auto before = Screen();
        Key(c.key);
        // Three backspaces clear the longest default shown, the three digits of Lower Border's
        // 150.
        Backspaces(3);
        Type(c.typed);
        Key(keys::Enter);
        Check([&] {
            // Out of range values are clamped, so "300" for Speed gives 255 and "-1" gives 0;
            // empty text gives Lower Border 32 and "abc" gives Gravity 0, the bottom of each
            // range.
            EXPECT_EQ(c.get(), c.expected);
            EXPECT_TRUE(FieldShows(c.right, c.y, c.expected));
        });
        Key(keys::Enter);
        Play(OptionsDialog);
        // Closing the dialog must restore exactly the screen that was under it.
        EXPECT_EQ(Screen(), before) << "the dialog must put the screen back";
    }
}

TEST_F(Options, EscKeepsTheValueAndRedrawsIt) {
    struct {
        int8_t start;
        int32_t kept;
    } cases[] = {{1, 1}, {50, 10}, {-3, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.start));
        GameOptions.SlopeFactor = c.start;
        // Before any key, the field shows the starting value as stored, even when it lies outside
        // 0-10.
        Check([&] { EXPECT_TRUE(FieldShows(false, 64, c.start)); });
        Key('f');
        Type("7");
        Key(keys::Esc);
        Check([&] {
            EXPECT_EQ(GameOptions.SlopeFactor, c.kept);
            EXPECT_TRUE(FieldShows(false, 64, c.kept)) << "the typed digit must be gone";
        });
        Key(keys::Enter);
        Play(OptionsDialog);
    }
}

TEST_F(Options, TimeOfDayCyclesThroughRandomBackToMorning) {
    GameOptions.TimeOfDay = 0;
    Check([&] { EXPECT_TRUE(TimeOfDayShows("Morning")); });
    const char* names[] = {"Afternoon", "Evening", "Night", "Random", "Morning"};
    for (int i = 0; i < 5; ++i) {
        // Lower and upper case alternate so that both cases of the key are shown to work.
        Key(i % 2 ? 'T' : 't');
        Check([&, i] {
            // Each press steps to the next of five states, and Random (4) wraps to Morning (0).
            EXPECT_EQ(GameOptions.TimeOfDay, (i + 1) % 5);
            EXPECT_TRUE(TimeOfDayShows(names[i])) << names[i];
        });
    }
    Key(keys::Enter);
    Play(OptionsDialog);
}

TEST_F(Options, TimeOfDayFromAFileOutsideTheRange) {
    // A value no key could set, as a settings file might hold; it shows as Random and the next
    // press gives 0, not 10.
    GameOptions.TimeOfDay = 9;
    Check([&] { EXPECT_TRUE(TimeOfDayShows("Random")); });
    Key('t');
    Check([&] {
        EXPECT_EQ(GameOptions.TimeOfDay, 0);
        EXPECT_TRUE(TimeOfDayShows("Morning"));
    });
    Key(keys::Enter);
    Play(OptionsDialog);
}

TEST_F(Options, SoundTogglesByKeyAndClick) {
    Check([&] { EXPECT_TRUE(SoundShows(true)); });
    Key('o');
    Check([&] {
        EXPECT_EQ(GameOptions.Sound, 0);
        EXPECT_TRUE(SoundShows(false));
    });
    // The point lies inside the Sound label frame, 165..257 by 122..132, so a click there toggles
    // like the key.
    Click(200, 127);
    Check([&] {
        EXPECT_EQ(GameOptions.Sound, 1);
        EXPECT_TRUE(SoundShows(true));
    });
    Key(keys::Enter);
    Play(OptionsDialog);
}

TEST_F(Options, OnlyOkayClosesTheDialog) {
    const auto before = Screen();
    Key(keys::Esc);
    // 10,37 to 310,162 is the dialog's outer frame; it still being drawn shows Esc did not close
    // it.
    Check([&] { EXPECT_TRUE(RaisedFrameAt(10, 37, 310, 162)) << "Esc must leave the dialog open"; });
    Key('x');
    // x selects nothing; the click lands in the Okay frame, 165..305 by 147..157.
    Click(230, 152);
    Play(OptionsDialog);
    EXPECT_EQ(Screen(), before);
    const GameOptionsBlock defaults = DefaultOptions();
    EXPECT_EQ(std::memcmp(&GameOptions, &defaults, sizeof defaults), 0) << "Esc and x change nothing";
}

TEST_F(Options, SavingTheDefaultsWritesTheBlockAndAStartReadsItBack) {
    EnterTempDir();
    // Forty bytes, more than the 17 a save writes, so leftover bytes would show if the save wrote
    // over the old file without cutting it down.
    WriteBytes("GORVANTA.CFG", std::vector<uint8_t>(40, 0xEE));  // an older, longer file
    Key('s');
    Check([&] { EXPECT_TRUE(MessageOpen(25, 30, "Options saved.")); });
    Key(keys::Enter);
    // The first Enter dismisses the message, the second closes the dialog.
    Key(keys::Enter);
    Play(OptionsDialog);
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), kDefaultBytes);
    EXPECT_EQ(DirectoryNames(), kOnlyTheFile);

    // Fields changed first, so equal defaults afterwards prove ReadConfiguration took them from
    // the file.
    GameOptions.Speed = 99;
    GameOptions.UpperBorder = 120;
    ReadConfiguration();
    const GameOptionsBlock defaults = DefaultOptions();
    EXPECT_EQ(std::memcmp(&GameOptions, &defaults, sizeof defaults), 0);
}

TEST_F(Options, EveryFieldReachesTheFileInItsPlace) {
    EnterTempDir();
    // Each field gets a value that sets it apart, so a field written at the wrong offset or width
    // changes the bytes.
    GameOptions = GameOptionsBlock{2, 7, 160, 33, 10, 100, 99, 0, 100, 20, 255, 0};
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), (std::vector<uint8_t>{0x02, 0x07, 0xA0, 0x00, 0x21, 0x00, 0x0A, 0x64, 0x63,
                                                                   0x00, 0x00, 0x00, 0x64, 0x00, 0x14, 0xFF, 0x00}));
}

// No file can be created for the new settings: the directory may not be
// written (for root, which may write anywhere, by dropping to an ordinary
// account in a child).
TEST_F(Options, AFileThatCannotBeCreatedKeepsTheOldOne) {
    const std::string dir = EnterTempDir();
    // The old contents differ from kDefaultBytes, so any replaced file would be noticed.
    const std::vector<uint8_t> old = {3, 2, 40, 0, 140, 0, 4, 9, 12, 0, 10, 0, 20, 0, 5, 30, 0};
    WriteBytes("GORVANTA.CFG", old);
    GameOptions.SlopeFactor = 9;
    const GameOptionsBlock before = GameOptions;
    // 0555 lets the directory be read and entered but no file be created in it; root ignores this,
    // hence the ordinary account.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_TRUE(InChildAsOrdinaryAccount(dir, [&] {
        // Results are gathered into flags and returned, because EXPECT failures inside the child
        // never reach the parent's results.
        bool sawError = false, sameOptions = false, dialogGoesOn = false;
        Key('S');
        Check([&] {
            sawError = MessageOpen(25, 30, "Error while saving options.");
            // A failed save must leave the options in memory untouched, SlopeFactor 9 included.
            sameOptions = std::memcmp(&GameOptions, &before, sizeof before) == 0;
        });
        Key(keys::Enter);
        // After the error is dismissed the dialog frame must still be drawn.
        Check([&] { dialogGoesOn = RaisedFrameAt(10, 37, 310, 162); });
        Key(keys::Enter);
        Play(OptionsDialog);
        return sawError && sameOptions && dialogGoesOn;
    })) << "the dialog must report the failure and go on";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), old);
    EXPECT_EQ(DirectoryNames(), kOnlyTheFile);
}

// A file the player has made read-only is protected from saving, as before
// (for root, which may write any file, by dropping to an ordinary account); a
// writable one keeps its permissions when it is replaced.
TEST_F(Options, AReadOnlyFileStaysAndAWritableOneKeepsItsPermissions) {
    const std::string dir = EnterTempDir();
    const std::vector<uint8_t> old = {3, 2, 40, 0, 140, 0, 4, 9, 12, 0, 10, 0, 20, 0, 5, 30, 0};
    WriteBytes("GORVANTA.CFG", old);
    // 0444 lets no one write the file, so saving over it must fail for an ordinary account.
    ASSERT_EQ(chmod("GORVANTA.CFG", 0444), 0);
    EXPECT_TRUE(InChildAsOrdinaryAccount(dir, [&] {
        bool sawError = false;
        Key('s');
        Check([&] { sawError = MessageOpen(25, 30, "Error while saving options."); });
        Key(keys::Enter);
        Key(keys::Enter);
        Play(OptionsDialog);
        return sawError;
    })) << "saving over a read-only file must fail";
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), old);
    EXPECT_EQ(DirectoryNames(), kOnlyTheFile);

    // An unusual mode, so a save that made a new file with a default mode would fail the check
    // below.
    ASSERT_EQ(chmod("GORVANTA.CFG", 0604), 0);
    // This save runs in the parent, with the test's own rights.
    ASSERT_TRUE(SaveOptions());
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), kDefaultBytes);
    struct stat st;
    ASSERT_EQ(stat("GORVANTA.CFG", &st), 0);
    // The mask drops the file type bits and keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// A disk that fills up while the bytes are written: the process may write no
// more than a few bytes to any file. Run in a child so the limit stays there.
TEST_F(Options, AFailedWriteIsReportedAndKeepsTheOldFile) {
    EnterTempDir();
    const std::vector<uint8_t> old = {3, 2, 40, 0, 140, 0, 4, 9, 12, 0, 10, 0, 20, 0, 5, 30, 0};
    WriteBytes("GORVANTA.CFG", old);
    EXPECT_TRUE(InChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // Eight bytes, fewer than the 17 a save writes.
        struct rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool sawError = false, sawSaved = false;
        Key('s');
        Check([&] {
            sawError = MessageOpen(25, 30, "Error while saving options.");
            // Both messages are checked, so a dialog claiming success despite the short write is
            // caught.
            sawSaved = MessageOpen(25, 30, "Options saved.");
        });
        Key(keys::Enter);
        Key(keys::Enter);
        Play(OptionsDialog);
        return sawError && !sawSaved;
    })) << "the dialog must report the failed write";
    EXPECT_EQ(ReadFileBytes("GORVANTA.CFG"), old);
    EXPECT_EQ(DirectoryNames(), kOnlyTheFile) << "the half-written file is cleared away";
}

TEST_F(Options, SaveOptionsFailsWhenTheWriteFails) {
    EnterTempDir();
    EXPECT_TRUE(InChild([] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes allow all but the last of the 17, so a partly written file must still
        // count as failure.
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        return !SaveOptions();
    })) << "16 of 17 bytes is no success";
    // With no older file present, a failed save leaves no settings file behind.
    EXPECT_FALSE(Exists("GORVANTA.CFG"));
}

}  // namespace
