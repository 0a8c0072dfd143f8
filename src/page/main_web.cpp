// The game in a browser page (built with emscripten; see scripts/web.sh).
#include <cstdlib>
#include <string>

#include "game/startup.h"
#include "host/host.h"
#include "page/web_host.h"
#include "replay/codec.h"
#include "replay/player.h"
#include "ui/graphics.h"

extern "C" {
// Fetches url into memory the program frees; its size, or -1 on failure.
int gv_fetch(const char* url, uint8_t** data);  // waits
}

namespace {

host::WebHost web;

// ?replay=URL: the recording plays back, checked on the way.
void StartReplay(const std::string& url) {
    uint8_t* data = nullptr;
    const int size = gv_fetch(url.c_str(), &data);
    if (size < 0) web.Fail("cannot fetch the recording " + url);
    const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    std::free(data);
    static replay::Recording recording;
    std::string error;
    if (!replay::ParseRecording(bytes, recording, error)) web.Fail(url + ": " + error);
    static replay::Decoder decoder;
    decoder.Feed(recording.body);
    static replay::Player player(decoder, nullptr, [](const replay::Outcome& o) {
        web.SetVideoMode(3);
        web.TextOut(replay::Describe(o) + "\n");
        web.Exit(o.ok ? 0 : 1);
    });
    web.heapSize = recording.header.heapSize;
    web.stream = &player;
    HeapReset(web.heapSize);
}

}  // namespace

int main() {
    web.Start();
    host::Install(&web);
    const std::string replayUrl = host::WebHost::Query("replay");
    if (!replayUrl.empty()) StartReplay(replayUrl);
    GameMain();
}
