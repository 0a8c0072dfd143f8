// A machine that joins a network game: it runs the same game from the host's
// answer stream, as a live playback, and sends its own keys and mouse to the
// host. It never answers the game from its own input: what it typed comes
// back in the stream, if and when the host took it.
#pragma once

#include <chrono>
#include <memory>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/answers.h"
#include "net/protocol.h"
#include "net/transport.h"
#include "replay/codec.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace net {

struct GuestOptions {
    // The ENet transport's (the default one): the host's address and port.
    std::string address = "127.0.0.1";
    uint16_t port = kDefaultPort;
    std::vector<uint8_t> slots;  // claimed; empty: only watch
    int connectTimeoutMs = 5000;
    // Keep the host's stream, a recording, in this file, made by the caller.
    std::shared_ptr<replay::FileSink> recordFile;
    uint32_t hostTimeoutMs = 1000;  // a host that stops answering counts as gone after about this
};

class GuestSession : public host::AnswerStream {
public:
    GuestSession();
    ~GuestSession() override;

    // Connects, says hello and waits for the host's welcome. False with
    // error (the host's reason when it refused). Over ENet to the address
    // and port of options (src/net/enet_transport.cpp), or over the
    // transport given (a relay's room, the browser's WebSocket).
    bool Connect(const GuestOptions& options, std::string& error);
    bool Connect(std::unique_ptr<GuestTransport> transport, const GuestOptions& options, std::string& error);
    // Waits for the stream's header (it comes with the host's first answers).
    bool WaitForHeader(replay::Header& header, std::string& error);

    uint16_t SlotMask() const { return slotMask_; }
    bool StepByStep() const { return stepByStep_; }
    // Still replaying what happened before it joined.
    bool CatchingUp() const { return catchingUp_; }
    // Hurrying (a window): behind the host, after joining late or a pause
    // of its own, and playing without its waits until it is live again.
    bool Hurrying() const { return hurrying_; }
    // The host's game stands (its Pause or key help).
    bool HostPaused() const { return hostPaused_; }
    // The slots connected guests hold (this one's included).
    uint16_t GuestSlots() const { return guestSlots_; }
    // Whose machine plays the turn in progress: "Your turn (player 2)",
    // "Player 3 plays at another guest", "Player 1 plays at the host"; ""
    // between human turns.
    std::string TurnLine() const;
    // Looks at the network now (a window does at every look at its events).
    void Service() { Pump(0); }
    // Told when the host's status changed (paused, who holds which slot).
    std::function<void()> onStatus;
    std::string HostName() const { return hostName_; }

    // Called while the guest waits for the host (a window keeps itself
    // alive), and now and then while it catches up.
    std::function<void()> whileWaiting;
    // A window catches up without its waits; the headless runner keeps them
    // (they are its virtual time, which its dumps show).
    bool fastCatchUp = false;
    // The machine's own mouse as it stands now; by default the host's
    // DoPollMouse, with the game's mouse state left as it was.
    std::function<host::MouseDriver(host::Host&)> localMouse;
    // Called once when the game ends here: the outcome of the playback, and
    // why the stream ended (the host's farewell, a lost connection, ...). It
    // must not return. exitCode is the one the host's game ended with, as the
    // end of its stream records it, when the playback got there; 1 otherwise
    // (a lost connection, a divergence, a stream cut short). The stream's end
    // always comes before the host's goodbye, so the goodbye's own exit code
    // adds nothing here.
    std::function<void(const replay::Outcome&, const std::string& why, int exitCode)> onFinish;
    // Told of every key sent to the host and every key answer played (the
    // latency benchmark).
    std::function<void(const host::BiosKey&)> onKeySent;
    std::function<void(const host::BiosKey&)> onKeyPlayed;
    // Called after every look at the network (a window's wake-up watcher).
    std::function<void()> onPumped;
    int SocketFd() const { return transport_ ? transport_->WaitFd() : -1; }

    host::TimeOfDay Now(host::Host& h) override;
    bool KeyWaiting(host::Host& h) override;
    host::BiosKey ReadKey(host::Host& h) override;
    void PollMouse(host::Host& h) override;
    int ReadConfig(host::Host& h, uint8_t* bytes, int max) override;
    bool SaveConfig(host::Host& h, const uint8_t* bytes, int size) override;
    void Pass(host::Host& h, host::PassKind kind, uint16_t ms) override;
    void Mark(host::Host& h, host::GameMark mark) override;
    void OnBreak(host::Host& h) override;
    void OnExit(host::Host& h, int code) override;

    // Leaves the game with a goodbye (the guest is closing).
    void Leave(const std::string& why);
    // The game here is in a human turn of a slot this guest holds.
    bool MyTurn() const;

private:
    bool More();
    void Pump(uint32_t timeoutMs);
    void Receive(const std::string& message);
    void Lost(const std::string& why);
    void TakeStreamBytes();
    void AnswerRequest(const Message& request);
    std::vector<InputEvent> LocalInput(host::Host& h, bool withMouse);
    void SendLive(host::Host& h);
    uint8_t SlotToSpeakFor() const;
    void Finished(const replay::Outcome& o);

    std::unique_ptr<GuestTransport> transport_;
    bool connected_ = false;  // the transport still carries messages
    std::vector<std::string> incoming_;
    std::string hostName_;
    uint16_t slotMask_ = 0;
    bool stepByStep_ = false;
    bool catchingUp_ = true;
    uint64_t history_ = 0;  // stream bytes the guest joined behind
    uint64_t received_ = 0;

    replay::Decoder decoder_;
    replay::Player player_;
    std::string raw_;
    bool headerDone_ = false;
    replay::Header header_;
    std::deque<std::string> bodies_;
    bool hurrying_ = false;
    uint64_t gameUs_ = 0;       // the game's own time played here
    uint64_t hostGameUs_ = 0;   // ... and at the host, as it last said
    uint64_t hostAnswers_ = 0;  // the host has sent everything up to this many
    uint32_t hostPasses_ = 0;   // passes after this many answers
    bool hostPaused_ = false;
    uint16_t guestSlots_ = 0;
    bool pumping_ = false;
    std::shared_ptr<replay::FileSink> record_;
    std::deque<Message> requests_;

    host::Host* host_ = nullptr;
    bool closed_ = false;  // no more will come from the host
    std::string closedWhy_;
    bool humanTurn_ = false;
    bool answering_ = false;  // the machine's own input is being read
    bool mouseSent_ = false;
    host::MouseDriver lastMouse_;
    uint32_t passes_ = 0;
};

}  // namespace net
