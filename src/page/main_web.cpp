// The game in a browser page (built with emscripten; see scripts/web.sh).
// The page's address gives the options (?replay=URL&clock=HH:MM:SS.CC,
// ?host&relay=URL, ?join=CODE&relay=URL&slots=2).
#include <cstdlib>
#include <memory>
#include <string>

#include "launch/launch.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "page/browser_socket.h"
#include "page/relay_transport.h"
#include "page/web_host.h"
#include "relay/invite_code.h"
#include "replay/recorder.h"

extern "C" {
// Fetches url into memory the program frees: its size, or -1 on failure
// with the reason in error (a URL that does not answer in time, a body
// larger than a recording can be, an HTTP error).
int gv_fetch(const char* url, uint8_t** data, char* error, int errorSize);  // waits
// The bytes of the game's recording so far, kept in the browser's storage.
void gv_record(const char* bytes, int size);
// A network game beside the picture (web/gorvanta_net.js): the invite (the
// code and the relay's URL), and a few lines of who is awaited or plays.
void gv_invite(const char* code, const char* relay);
void gv_net_line(const char* text);
}

// A call of a pure virtual function (a fault of the program's own) ends the
// page at once. The C++ runtime's own handler would first format a message
// through printf, which nothing else of the page needs: this one keeps it
// out of what a visitor downloads.
extern "C" [[noreturn]] void __cxa_pure_virtual() { std::abort(); }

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

// A network game, said beside the picture: what this page is in it, and
// the latest that happened.
std::string g_state, g_event;
void ShowNetwork() { gv_net_line((g_state + (g_event.empty() ? "" : "\n" + g_event)).c_str()); }

void Hosting(net::HostSession& session, int awaited) {
    static net::HostSession* hosted = nullptr;
    static int waitingFor = 0;
    hosted = &session;
    waitingFor = awaited;
    session.onChange = [] {
        const std::string who = hosted->Describe();
        const int awaited = waitingFor - hosted->Players();
        g_state = (awaited > 0 ? "Waiting for " + std::to_string(awaited) + " of " + std::to_string(waitingFor) +
                                     (waitingFor == 1 ? " player" : " players")
                               : std::string("Hosting")) +
                  "\n" + (who.empty() ? "No guests yet" : "Guests: " + who);
        ShowNetwork();
    };
    session.onEvent = [](const std::string& line) {
        g_event = line;
        ShowNetwork();
    };
    session.onChange();
}

void Joining(net::GuestSession& guest, const launch::LaunchOptions& options) {
    std::string slots;
    for (uint8_t slot : options.slots) slots += (slots.empty() ? "" : ", ") + std::to_string(slot);
    g_state = "Joining game " + options.code + (slots.empty() ? " to watch" : " to play slots " + slots);
    ShowNetwork();
    // The page plays in real time: what happened before it joined goes by
    // without its waits.
    guest.fastCatchUp = true;
    guest.onFinish = [](const replay::Outcome& o, const std::string& why, int code) {
        // The host's game ended: so does this one, as it did there.
        if (o.ok && !o.cutShort) web.Exit(code);
        g_event = why;
        ShowNetwork();
        web.End(why, 1);
    };
}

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
    const bool read = launch::ParseOptions(
        launch::Program::Page,
        launch::PageArguments([](const char* name, std::string& value) { return host::WebHost::Query(name, value); }),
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
    // Network play: through a relay, over the browser's own WebSocket.
    hooks.hostTransport = [](const launch::LaunchOptions& o, std::string&) -> std::unique_ptr<net::HostTransport> {
        return std::make_unique<host::RelayHostTransport>(std::make_unique<host::BrowserSocket>(), o.relay,
                                                          relay::DrawCode);
    };
    hooks.guestTransport = [](const launch::LaunchOptions& o, std::string&) -> std::unique_ptr<net::GuestTransport> {
        return std::make_unique<host::RelayGuestTransport>(std::make_unique<host::BrowserSocket>(), o.relay, o.code);
    };
    hooks.invite = [](const std::string& code, const std::string& url) { gv_invite(code.c_str(), url.c_str()); };
    const int awaited = options.guests;
    hooks.hosting = [awaited](net::HostSession& session) { Hosting(session, awaited); };
    hooks.joining = [&options](net::GuestSession& guest) { Joining(guest, options); };
    hooks.joined = [&options](net::GuestSession& guest) {
        // A guest may pass the game on: the same invite beside its picture.
        gv_invite(options.code.c_str(), options.relay.c_str());
        g_state = (guest.SlotMask() ? "Playing slots " + net::SlotList(guest.SlotMask()) + " of game "
                                    : std::string("Watching game ")) +
                  options.code;
        ShowNetwork();
    };
    return launch::Launch(web, options, hooks);
}
