// The game in a browser page (built with emscripten; see scripts/web.sh).
// The page's address gives the options (?replay=URL&clock=HH:MM:SS.CC).
#include <cstdlib>
#include <string>

#include "launch/launch.h"
#include "page/web_host.h"

extern "C" {
// Fetches url into memory the program frees; its size, or -1 on failure.
int gv_fetch(const char* url, uint8_t** data);  // waits
}

namespace {

host::WebHost web;

// --replay names a URL: the recording is fetched.
bool Fetch(const std::string& url, std::string& bytes, std::string& why) {
    uint8_t* data = nullptr;
    const int size = gv_fetch(url.c_str(), &data);
    if (size < 0) {
        why = "it cannot be fetched";
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    std::free(data);
    return true;
}

}  // namespace

int main() {
    launch::LaunchOptions options;
    std::string error;
    const bool read =
        launch::ParseOptions(launch::Program::Page, launch::PageArguments(host::WebHost::Query), options, error);
    web.Start(options.clockGiven, options.clock);
    if (!read) web.Fail(error);
    launch::LaunchHooks hooks;
    hooks.program = launch::Program::Page;
    hooks.report = [](const std::string& message) { web.Fail(message); };
    hooks.readRecording = Fetch;
    hooks.playbackEnded = [](const replay::Outcome& o, bool) {
        web.SetVideoMode(3);
        web.TextOut(replay::Describe(o) + "\n");
        web.Exit(o.ok ? 0 : 1);
    };
    return launch::Launch(web, options, hooks);
}
