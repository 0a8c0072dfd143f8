// Shared fixture: a fresh headless host and a fresh game state for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battlefield/sky.h"
#include "core/state.h"
#include "headless/headless_host.h"
#include "host/host.h"
#include "temp_dir.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"
#include "game/fresh_start.h"

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<host::HeadlessHost>();
        host::Install(host_.get());
        ResetWholeGame(host_->heapSize);
    }
    void TearDown() override { host::Install(nullptr); }

    host::HeadlessHost& Host() { return *host_; }
    uint8_t* Vram() { return host_->vram; }

    std::unique_ptr<host::HeadlessHost> host_;
};

// A run of the whole program that ends by unwinding back to the test: the
// host throws RunEnded with the exit code where it would end the process.
struct RunEnded {
    int code;
};
class UnwindingHost : public host::HeadlessHost {
public:
    [[noreturn]] void EndProcess(int code) override { throw RunEnded{code}; }
};

// Runs gorvanta-headless with the given arguments and script text in a fresh
// directory, after writing files (name -> contents) there; returns the exit
// code and what it wrote on standard output and standard error.
struct HeadlessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string dir;  // the run's directory (its dumps go to dir + "/dump")
    TempDir home;     // owns dir: removed when the run goes
};
HeadlessRun RunHeadless(const std::string& args, const std::string& script,
                        const std::map<std::string, std::string>& files = {});
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// A text's bytes as the numbers they are (code page 437).
inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
