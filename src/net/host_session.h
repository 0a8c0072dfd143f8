// The machine that runs a network game. It records every answer as a
// recording does (and may keep that recording in a file), streams the
// recording's own bytes to every guest, and during a human player's turn
// whose slot a connected guest holds, answers the game's key and mouse
// questions from that guest's input instead of its own keyboard and mouse.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/transport.h"
#include "replay/recorder.h"

namespace net {

struct HostOptions {
    // The ENet transport's (the default one): where it listens.
    uint16_t port = kDefaultPort;  // 0: any free port (Port() tells which)
    std::string bindAddress;       // empty: every address of the machine
    // Step by step (the headless runner): at each input point of a guest's
    // turn the host asks that guest and waits for its answer, so a run is the
    // same every time. Otherwise (a window) the host goes on in real time and
    // takes whatever input has arrived.
    bool stepByStep = false;
    // Also keep the recording in this file, made by the caller (the page,
    // which has no files, never makes one).
    std::shared_ptr<replay::FileSink> recordFile;
    int inputPerSecond = 300;     // input events a guest may send, on average
    int inputBurst = 600;         // and at once
    int answerTimeoutMs = 10000;  // step by step: a guest silent this long is dropped
    // The slots guests may claim (bit n: slot n).
    uint16_t guestSlots = kDefaultGuestSlots;
    // Step by step: requests in a row a guest may answer without a key
    // before it is dropped (its turn cannot idle for ever).
    int idleAnswers = 8400;  // two minutes of retraces
    // Connections that have not said hello (half-open or silent): how long
    // one may wait, and how many one address may hold at once (the ENet
    // transport; a relay's transport sweeps by the time only).
    int helloTimeoutMs = 2000;
    int pendingPerAddress = 8;
    // A guest that stops answering counts as gone after about this (ENet
    // looks at its retransmissions, which back off, so it may take up to a
    // second longer).
    uint32_t guestTimeoutMs = 1000;
};

class HostSession;
class EnetHostTransport;

// Where the recorder's bytes go: the file (if any) and every guest.
class StreamSink : public replay::Sink {
public:
    void Write(const std::string& bytes) override;
    void Close() override;
    HostSession* session = nullptr;
    std::shared_ptr<replay::FileSink> file;
};

struct StreamSinkHolder {
    StreamSink sink;
};

class HostSession : private StreamSinkHolder, public replay::Recorder {
public:
    // Over ENet, on the port of options (src/net/enet_transport.cpp).
    explicit HostSession(const HostOptions& options);
    // Over the transport given (a relay's room, the browser's WebSocket).
    HostSession(const HostOptions& options, std::unique_ptr<HostTransport> transport);
    ~HostSession() override;

    // Opens the port or the room; false with error.
    bool Open(std::string& error);
    // The ENet port hosted on; 0 over another transport.
    uint16_t Port() const;
    // What a guest needs to join, for people: "port 7170", "invite code
    // K7PQ2M"; and what a guest types: "ADDRESS:7170", "K7PQ2M".
    std::string Where() const { return transport_->Where(); }
    std::string Invite() const { return transport_->Invite(); }
    // The transport is gone for good (the relay closed or was lost): the
    // game went on here without guests.
    bool TransportLost() const { return lost_; }

    // Handles what the network brought, waiting at most timeoutMs for it.
    void Pump(uint32_t timeoutMs);
    // Returns once n guests that hold slots have joined (watchers do not
    // count), or the transport is lost; whileWaiting runs between pumps.
    void WaitForGuests(int n, const std::function<void()>& whileWaiting = nullptr);
    // Guests joined, watchers included.
    int Joined() const;
    // Guests joined that hold slots.
    int Players() const;
    // The connections that have not said hello (for tests).
    int Pending() const;
    // The host's game stands (paused, its key help open) or goes on again:
    // every guest hears of it.
    void SetPaused(bool paused);
    // Lines for the host's waiting screen: who is there, who is awaited.
    std::vector<std::string> WaitingLines(int awaited) const;
    // "Player 2 plays at 127.0.0.1:5001" in a guest's turn, "" otherwise.
    std::string TurnLine() const;
    // "127.0.0.1:5001 slots 2, 3; 127.0.0.1:5002 watching"; empty without guests.
    std::string Describe() const;

    // A line for people: a guest joined, left or was dropped. Standard
    // error when unset.
    std::function<void(const std::string&)> onEvent;
    // The guests changed (for a window's title).
    std::function<void()> onChange;
    // Called after every look at the network (a window's wake-up watcher).
    std::function<void()> onPumped;
    // The socket, for a watcher that only polls it; -1 before Open.
    int SocketFd() const { return open_ ? transport_->WaitFd() : -1; }

    void Mark(host::Host& h, host::GameMark mark) override;
    void OnExit(host::Host& h, int code) override;

    // For tests: whose turn the host is in (0: none or its own).
    int RemoteSlot() const;

protected:
    bool MachineKeyWaiting(host::Host& h) override;
    host::BiosKey MachineReadKey(host::Host& h) override;
    void MachinePollMouse(host::Host& h) override;
    void MachinePass(host::Host& h, host::PassKind kind, uint16_t ms) override;

private:
    friend class StreamSink;
    struct Guest {
        PeerId peer = 0;
        std::string name;
        bool joined = false;
        bool gone = false;  // dropped or left; waiting for the disconnect
        uint16_t slots = 0;
        size_t sent = 0;  // bytes of the stream sent to it
        double tokens = 0;
        std::chrono::steady_clock::time_point refilled;
    };

    void Broadcast(const std::string& bytes);
    void SendStream(Guest& g);
    Guest* Find(PeerId peer);
    void Handle(const PeerEvent& ev);
    void Receive(Guest& g, const std::string& message);
    void Hello(Guest& g, const Message& m);
    bool Spend(Guest& g, size_t events);
    void Apply(const std::vector<InputEvent>& events);
    void Drop(Guest& g, const std::string& reason);
    void Forget(Guest& g);
    void Event(const std::string& line);
    void Changed();
    void Request(host::Host& h, bool reading);
    void DiscardLocalKeys(host::Host& h);
    void Farewell(uint8_t code);
    void SendClock(host::Host& h);
    void TransportGone();
    void SendStatus();
    bool SlotsHeld(int slot) const;

    HostOptions options_;
    std::unique_ptr<HostTransport> transport_;
    EnetHostTransport* enet_ = nullptr;  // the transport, when it is the default one
    bool open_ = false;
    bool lost_ = false;
    std::vector<PeerEvent> events_;
    std::vector<std::unique_ptr<Guest>> guests_;
    std::string history_;
    uint64_t streamedAnswers_ = 0;

    // The human turn in progress: its slot and, when a guest holds it, that guest.
    int currentSlot_ = 0;
    uint64_t turnStart_ = 0;
    Guest* owner_ = nullptr;
    host::KeyBuffer remoteKeys_;
    int16_t remoteX_ = 0, remoteY_ = 0;
    uint8_t remoteButtons_ = 0;
    // Step by step: the request waiting for its report.
    uint32_t sequence_ = 0;
    uint32_t awaiting_ = 0;
    bool closed_ = false;
    uint64_t ignoredKeys_ = 0;  // sent by guests out of their turn
    int idleAnswers_ = 0;       // step by step: answers in a row without a key
    bool paused_ = false;
    bool pumping_ = false;
    uint64_t gameUs_ = 0;   // the game's own time so far
    uint64_t clockUs_ = 0;  // ... when the guests last heard of it
};

}  // namespace net
