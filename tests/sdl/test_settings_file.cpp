// The window keeps the game's settings file beside window.ini, in the user's
// configuration folder: never in whatever directory it was started from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "window/sdl_host.h"
#include "window/settings_file.h"
#include "window/window_state.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Sets (or with nullptr unsets) a variable until the object goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

const uint8_t kSettings[17] = {3, 1, 0, 2, 5, 0, 1, 1, 0, 7, 9, 0, 0, 1, 2, 3, 4};

}  // namespace

// Where the file goes for each environment, relative to a fresh folder that
// is also the current directory; the folders on the way are made.
TEST(WindowSettingsFile, LivesBesideWindowIniInTheConfigurationFolder) {
    const struct {
        const char* xdgConfigHome;  // nullptr: unset; "@" stands for the folder
        const char* home;
        const char* expected;
    } cases[] = {
        {"@/cfg", "@/home", "cfg/gorvanta/GORVANTA.CFG"},
        {nullptr, "@/home", "home/.config/gorvanta/GORVANTA.CFG"},
        {"", "@/home", "home/.config/gorvanta/GORVANTA.CFG"},
        {"relative/cfg", "@/home", "home/.config/gorvanta/GORVANTA.CFG"},  // not absolute: ignored
        {nullptr, nullptr, "GORVANTA.CFG"},                                // nowhere else to go
        {nullptr, "", "GORVANTA.CFG"},
    };
    for (const auto& c : cases) {
        const TempDir dir("gorvanta-settings");
        ASSERT_NE(dir.path(), "");
        const ScopedChdir inside(dir.path());
        ASSERT_TRUE(inside.ok());
        const auto expand = [&dir](const char* v) -> std::string {
            return v && v[0] == '@' ? dir.path() + (v + 1) : std::string(v ? v : "");
        };
        const std::string xdg = expand(c.xdgConfigHome), home = expand(c.home);
        const ScopedEnv e1("XDG_CONFIG_HOME", c.xdgConfigHome ? xdg.c_str() : nullptr);
        const ScopedEnv e2("HOME", c.home ? home.c_str() : nullptr);
        const std::string where = std::string(c.expected);

        const std::string path = host::GameSettingsPath();
        const std::string ini = host::WindowSettingsPath();
        if (!ini.empty()) {
            EXPECT_EQ(path.substr(0, path.find_last_of('/')), ini.substr(0, ini.find_last_of('/'))) << where;
        }

        host::SdlHost sdl;
        uint8_t bytes[64] = {};
        EXPECT_EQ(sdl.DoReadConfig(bytes, static_cast<int>(sizeof bytes)), -1) << where << ": none yet";
        ASSERT_TRUE(sdl.DoSaveConfig(kSettings, 17)) << where;
        EXPECT_EQ(ReadAll(dir.path() + "/" + where), std::string(kSettings, kSettings + 17)) << where;
        if (where != "GORVANTA.CFG") {
            EXPECT_FALSE(Exists(dir.path() + "/GORVANTA.CFG")) << where << ": nothing in the current directory";
        }
        EXPECT_EQ(sdl.DoReadConfig(bytes, static_cast<int>(sizeof bytes)), 17) << where;
        EXPECT_EQ(std::string(bytes, bytes + 17), std::string(kSettings, kSettings + 17)) << where;
    }
}

// A file in the current directory is not the window's.
TEST(WindowSettingsFile, TheCurrentDirectorysFileIsNotRead) {
    const TempDir dir("gorvanta-settings");
    const ScopedChdir inside(dir.path());
    ASSERT_TRUE(inside.ok());
    const ScopedEnv e1("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str());
    std::ofstream(dir.path() + "/GORVANTA.CFG", std::ios::binary) << std::string(17, '\x01');
    host::SdlHost sdl;
    uint8_t bytes[32] = {};
    EXPECT_EQ(sdl.DoReadConfig(bytes, static_cast<int>(sizeof bytes)), -1);
}

// A folder that cannot be made: the save fails, as one to a read-only
// directory does, and nothing lands elsewhere.
TEST(WindowSettingsFile, AFolderThatCannotBeMadeFailsTheSave) {
    const TempDir dir("gorvanta-settings");
    const ScopedChdir inside(dir.path());
    ASSERT_TRUE(inside.ok());
    std::ofstream(dir.path() + "/cfg") << "a file, not a folder";
    const ScopedEnv e1("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str());
    host::SdlHost sdl;
    EXPECT_FALSE(sdl.DoSaveConfig(kSettings, 17));
    EXPECT_FALSE(Exists(dir.path() + "/GORVANTA.CFG"));
    EXPECT_EQ(ReadAll(dir.path() + "/cfg"), "a file, not a folder");
}
