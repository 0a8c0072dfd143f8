// Temporary folders for tests: each test removes what it makes, also when an
// assertion ends it early. Header-only, for the game's tests and the window's.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// A fresh folder in the system's temporary folder ($TMPDIR, else /tmp), named
// "<prefix>-XXXXXX"; it goes, with everything in it, when the object goes.
// Empty path() when none could be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "gorvanta-test") {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::string templ = (base / (prefix + "-XXXXXX")).string();
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~TempDir() { Remove(); }
    TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
    TempDir& operator=(TempDir&& other) noexcept {
        if (this != &other) {
            Remove();
            path_ = std::exchange(other.path_, std::string());
        }
        return *this;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    void Remove() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }
    std::string path_;
};

// Makes dir the current directory until the object goes, then goes back to
// the one before. ok() is false when either directory could not be entered.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return;
        old_ = cwd;
        ok_ = !dir.empty() && chdir(dir.c_str()) == 0;
    }
    ~ScopedChdir() {
        if (ok_ && chdir(old_.c_str()) != 0) std::abort();  // the rest of the run would write who knows where
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};
