// The game in a browser page (built with emscripten; see scripts/web.sh).
#include <cstdlib>
#include <string>

#include "game/startup.h"
#include "host/host.h"
#include "page/web_host.h"
#include "replay/codec.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "ui/graphics.h"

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

// ?replay=URL: the recording plays back, checked on the way.
void StartReplay(const std::string& url) {
    uint8_t* data = nullptr;
    char error[256] = "";
    const int size = gv_fetch(url.c_str(), &data, error, sizeof error);
    if (size < 0) web.Fail("Cannot load the recording " + url + ": " + error);
    static replay::Recording recording;
    {
        std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        std::free(data);
        std::string why;
        if (!replay::ParseRecording(bytes, recording, why)) web.Fail(url + ": " + why);
    }
    static replay::Decoder decoder;
    decoder.Feed(recording.body);
    recording.body = std::string();
    static replay::Player player(decoder, nullptr, [](const replay::Outcome& o) {
        web.SetVideoMode(3);
        web.TextOut(replay::Describe(o) + "\n");
        web.Exit(o.ok ? 0 : 1);
    });
    web.heapSize = recording.header.heapSize;
    web.stream = &player;
    web.playback = true;
    HeapReset(web.heapSize);
}

// Every game played in the page is recorded; the page keeps the newest.
class PageSink : public replay::Sink {
public:
    void Write(const std::string& bytes) override { gv_record(bytes.data(), static_cast<int>(bytes.size())); }
};

}  // namespace

int main() {
    web.Start();
    host::Install(&web);
    std::string replayUrl;
    if (host::WebHost::Query("replay", replayUrl)) {
        if (replayUrl.empty()) web.Fail("?replay= names no recording: give its address, e.g. ?replay=game.gvr");
        StartReplay(replayUrl);
    } else {
        static PageSink sink;
        static replay::Recorder recorder(sink);
        web.stream = &recorder;
    }
    GameMain();
}
