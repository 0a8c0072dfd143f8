// The game in a browser page (built with emscripten; see scripts/web.sh).
// The page's address gives the options (?replay=URL&clock=HH:MM:SS.CC).
#include <cstdlib>
#include <memory>
#include <string>

#include "launch/launch.h"
#include "page/web_host.h"
#include "replay/recorder.h"

extern "C" {
// Fetches url into memory the program frees: its size, or -1 on failure
// with the reason in error (a URL that does not answer in time, a body
// larger than a recording can be, an HTTP error).
int gv_fetch(const char* url, uint8_t** data, char* error, int errorSize);  // waits
// The bytes of the game's recording so far, kept in the browser's storage.
void gv_record(const char* bytes, int size);
}

namespace {

host::WebHost web;

// --replay names a URL: the recording is fetched.
bool Fetch(const std::string& url, std::string& bytes, std::string& why) {
    uint8_t* data = nullptr;
    char error[256] = "";
    const int size = gv_fetch(url.c_str(), &data, error, sizeof error);
    if (size < 0) {
        why = error;
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    std::free(data);
    return true;
}

// Every game played in the page is recorded; the page keeps the newest.
class PageSink : public replay::Sink {
public:
    void Write(const std::string& bytes) override { gv_record(bytes.data(), static_cast<int>(bytes.size())); }
};

}  // namespace

int main() {
    // The page's own words for an address it cannot use.
    std::string clock, replayUrl;
    uint32_t start = 0;
    if (host::WebHost::Query("clock", clock) && !host::ParseTimeOfDay(clock, start)) {
        web.Start(false, 0);
        web.Fail("?clock=" + clock + " is not a time of day: give it as HH:MM:SS.CC, e.g. ?clock=12:34:56.78");
    }
    if (host::WebHost::Query("replay", replayUrl) && replayUrl.empty()) {
        web.Start(false, 0);
        web.Fail("?replay= names no recording: give its address, e.g. ?replay=game.gvr");
    }
    launch::LaunchOptions options;
    std::string error;
    const bool read = launch::ParseOptions(launch::Program::Page, launch::PageArguments([](const char* name) {
                                               std::string value;
                                               host::WebHost::Query(name, value);
                                               return value;
                                           }),
                                           options, error);
    web.Start(options.clockGiven, options.clock);
    if (!read) web.Fail(error);
    launch::LaunchHooks hooks;
    hooks.program = launch::Program::Page;
    hooks.report = [](const std::string& message) { web.Fail(message); };
    hooks.readRecording = Fetch;
    hooks.open = [](const launch::LaunchOptions& o) {
        web.playback = o.kind == launch::LaunchOptions::Kind::Replay;
        return true;
    };
    // Every game played in the page is recorded; the page keeps the newest.
    hooks.defaultSink = []() -> std::shared_ptr<replay::Sink> { return std::make_shared<PageSink>(); };
    hooks.playbackEnded = [](const replay::Outcome& o, bool) {
        web.SetVideoMode(3);
        web.TextOut(replay::Describe(o) + "\n");
        web.Exit(o.ok ? 0 : 1);
    };
    return launch::Launch(web, options, hooks);
}
