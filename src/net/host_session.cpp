/*
 * Runs the host side of a network game: the recorder's bytes go through StreamSink to an optional
 * file and to Broadcast, which keeps the whole stream so each guest, even a late one, gets it from
 * the start. Pump polls the transport and routes events through Handle and Receive, where guests
 * say hello, claim slots and send input. Mark sets owner_ at each human turn, and the Machine*
 * methods then take keys and mouse from that guest instead of this machine. Step by step, Request
 * blocks, pumping, until the owner answers or is dropped. OnExit records the end, then Farewell
 * sends the goodbyes.
 */
#include "net/host_session.h"

#include <algorithm>
#include <cstdio>

#include "core/state.h"
#include "replay/codec.h"

namespace net {

namespace {
// How long Farewell keeps pumping after its goodbyes, waiting for the guests' disconnections.
constexpr uint32_t kFarewellMs = 2000;
// One retrace period in whole microseconds: what a WaitRetrace adds to gameUs_, and the gap of
// game time after which a Wait sends a clock.
constexpr uint64_t kRetraceUs = static_cast<uint64_t>(1e6 / host::kRetraceHz);

}  // namespace

// Either target may be null; with both, the chunk reaches the file before any guest.
void StreamSink::Write(const std::string& bytes) {
    if (file) file->Write(bytes);
    if (session) session->Broadcast(bytes);
}

void StreamSink::Close() {
    if (file) file->Close();
}

// The sink's pointers are set before anything is recorded, so every write after construction
// reaches both the file and this session.
HostSession::HostSession(const HostOptions& options, std::unique_ptr<HostTransport> transport)
    : replay::Recorder(sink), options_(options), transport_(std::move(transport)) {
    sink.session = this;
    sink.file = options.recordFile;
    // A window streams at every retrace so that guests see the game at once;
    // step by step, the host sends what it has whenever it asks a guest.
    if (!options.stepByStep) flushEveryMs = 0;
}

HostSession::~HostSession() = default;

// Opening twice returns at once; a failed open leaves open_ false, so Pending, Pump and SendStatus
// do nothing and a later call tries again.
bool HostSession::Open(std::string& error) {
    if (open_) return true;
    open_ = transport_->Open(error);
    return open_;
}

// Without onEvent the line goes to stderr with the program's prefix.
void HostSession::Event(const std::string& line) {
    if (onEvent)
        onEvent(line);
    else
        std::fputs(("gorvanta: " + line + "\n").c_str(), stderr);
}

void HostSession::Changed() {
    if (onChange) onChange();
}

// Counts guests past their hello, watchers included.
int HostSession::Joined() const {
    int n = 0;
    for (const auto& g : guests_) n += g->joined ? 1 : 0;
    return n;
}

// Counts only joined guests holding at least one slot: the number WaitForGuests waits for.
int HostSession::Players() const {
    int n = 0;
    for (const auto& g : guests_) n += g->joined && g->slots ? 1 : 0;
    return n;
}

int HostSession::Pending() const { return open_ ? transport_->Pending() : 0; }

std::vector<std::string> HostSession::WaitingLines(int awaited) const {
    std::vector<std::string> lines;
    // For example, awaited 3 with one slot-holding guest gives "Waiting for 2 of 3 players".
    lines.push_back("Waiting for " + std::to_string(awaited - Players()) + " of " + std::to_string(awaited) +
                    (awaited == 1 ? " player" : " players"));
    lines.push_back("Guests join with: gorvanta --join " + transport_->Invite());
    lines.push_back("Guests may claim slots " + SlotList(options_.guestSlots));
    bool any = false;
    for (const auto& g : guests_) {
        if (!g->joined) continue;
        any = true;
        lines.push_back(" " + g->name + (g->slots ? ": slots " + SlotList(g->slots) : std::string(": watching")));
    }
    if (!any) lines.push_back(" (nobody yet)");
    return lines;
}

std::string HostSession::TurnLine() const {
    // Empty between human turns and in a turn whose slot no guest holds.
    if (!owner_) return "";
    return "Player " + std::to_string(currentSlot_) + " plays at " + owner_->name;
}

void HostSession::SetPaused(bool paused) {
    // Only a real change sends a status to the guests.
    if (paused == paused_) return;
    paused_ = paused;
    SendStatus();
}

void HostSession::SendStatus() {
    if (!open_ || closed_) return;
    // The union of every joined guest's slots: one holding slots 1 and 2 and another holding 3
    // give the mask with bits 1, 2 and 3 set.
    uint16_t held = 0;
    for (const auto& g : guests_)
        if (g->joined) held = static_cast<uint16_t>(held | g->slots);
    const std::string status = EncodeStatus(paused_, held);
    for (auto& g : guests_)
        if (g->joined) transport_->Send(g->peer, status);
    transport_->Flush();
}

std::string HostSession::Describe() const {
    std::string s;
    for (const auto& g : guests_) {
        if (!g->joined) continue;
        if (!s.empty()) s += "; ";
        s += g->name + (g->slots ? " slots " + SlotList(g->slots) : std::string(" watching"));
    }
    return s;
}

// 0 when the turn in progress plays at this machine.
int HostSession::RemoteSlot() const { return owner_ ? currentSlot_ : 0; }

void HostSession::Broadcast(const std::string& bytes) {
    // history_ keeps the stream from its first byte; streamedAnswers_ is the answer count the
    // guests could have seen, the bound Receive puts on an input's position.
    history_ += bytes;
    streamedAnswers_ = Answers();
    for (auto& g : guests_)
        if (g->joined) SendStream(*g);
    if (open_) transport_->Flush();
}

void HostSession::SendStream(Guest& g) {
    // g.sent is this guest's offset into history_; the rest goes in pieces of at most
    // kMaxStreamPiece bytes, the last one shorter.
    while (g.sent < history_.size()) {
        const size_t n = std::min(kMaxStreamPiece, history_.size() - g.sent);
        transport_->Send(g.peer, EncodeStream(history_.substr(g.sent, n)));
        g.sent += n;
    }
}

void HostSession::Pump(uint32_t timeoutMs) {
    // A window pumps from its event loop too, which the session's own
    // waits may run: one pump at a time.
    if (!open_ || pumping_) return;
    pumping_ = true;
    // events_ is a member reused by every pump, so it is emptied before the poll fills it and
    // again after it is handled.
    events_.clear();
    transport_->Poll(timeoutMs, events_);
    for (const PeerEvent& ev : events_) Handle(ev);
    events_.clear();
    // Checked after the events are handled; lost_ makes TransportGone run only once.
    if (!lost_ && !transport_->Lost().empty()) TransportGone();
    pumping_ = false;
    if (onPumped) onPumped();
}

void HostSession::TransportGone() {
    // Said once; every guest is gone with it, and the game goes on here.
    lost_ = true;
    Event(transport_->Lost() + "; the game goes on here");
    const bool had = Joined() > 0;
    guests_.clear();
    owner_ = nullptr;
    awaiting_ = 0;
    // Changed is told only when someone had joined, since watchers and players both left.
    if (had) Changed();
}

void HostSession::WaitForGuests(int n, const std::function<void()>& whileWaiting) {
    // Ends when enough slot-holding guests joined or the transport is lost; with whileWaiting it
    // polls in short slices so the window stays responsive.
    while (Players() < n && !lost_) {
        Pump(whileWaiting ? 10 : 100);
        if (whileWaiting) whileWaiting();
    }
}

HostSession::Guest* HostSession::Find(PeerId peer) {
    for (auto& g : guests_)
        if (g->peer == peer) return g.get();
    return nullptr;
}

void HostSession::Handle(const PeerEvent& ev) {
    switch (ev.kind) {
        case PeerEvent::Connected: {
            // A connected guest starts unjoined, with a full input bucket, until its hello.
            auto g = std::make_unique<Guest>();
            g->peer = ev.peer;
            g->name = transport_->PeerName(ev.peer);
            g->tokens = options_.inputBurst;
            g->refilled = std::chrono::steady_clock::now();
            guests_.push_back(std::move(g));
            break;
        }
        case PeerEvent::Message: {
            Guest* g = Find(ev.peer);
            // A guest already dropped or gone may still have messages queued; they are ignored.
            if (g && !g->gone) Receive(*g, ev.message);
            break;
        }
        case PeerEvent::Disconnected: {
            Guest* g = Find(ev.peer);
            if (!g) break;
            // (A connection the transport swept for its silence goes
            // without a word.)
            if (!g->gone) {
                if (g->joined) {
                    Event("guest " + g->name + " lost the connection" +
                          (g->slots ? ", slots " + SlotList(g->slots) + " play here" : std::string()));
                } else if (ev.message.empty()) {
                    Event("guest " + g->name + " went away");
                }
                // Forget runs before the erase so owner_ never points at a freed guest.
                Forget(*g);
            }
            guests_.erase(std::remove_if(guests_.begin(), guests_.end(),
                                         [g](const std::unique_ptr<Guest>& p) { return p.get() == g; }),
                          guests_.end());
            break;
        }
    }
}

void HostSession::Receive(Guest& g, const std::string& message) {
    Message m;
    std::string error;
    if (!ParseMessage(reinterpret_cast<const uint8_t*>(message.data()), message.size(), From::Guest, m, error)) {
        Drop(g, "sent a bad message: " + error);
        return;
    }
    switch (m.type) {
        case MessageType::Hello: Hello(g, m); return;
        case MessageType::Bye:
            Event("guest " + g.name + " left" + (m.text.empty() ? std::string() : ": " + m.text));
            Forget(g);
            transport_->Disconnect(g.peer);
            return;
        case MessageType::Input:
        case MessageType::Report: break;
        default: return;  // ParseMessage lets only a guest's kinds through
    }
    // Input and Report need a joined guest holding the slot, and each costs its events from the
    // bucket, plus one for an Input message itself.
    if (!g.joined) return Drop(g, "sent input before its hello");
    if (!(g.slots & (1u << m.slot)))
        return Drop(g, "sent input for slot " + std::to_string(m.slot) + ", which it does not hold");
    if (!Spend(g, m.events.size() + (m.type == MessageType::Input ? 1 : 0)))
        return Drop(g, "sent more than " + std::to_string(options_.inputPerSecond) + " input events a second");
    if (m.type == MessageType::Input) {
        // position is the answer count the guest had played when it sent this; it cannot exceed
        // what was streamed.
        if (m.position > streamedAnswers_) return Drop(g, "sent input from beyond the stream it was sent");
        // Input counts only in a turn of its slot that it saw begin; step by
        // step, only the reports asked for count.
        if (!options_.stepByStep && owner_ == &g && m.slot == currentSlot_ && m.position > turnStart_) {
            Apply(m.events);
        } else {
            for (const InputEvent& e : m.events) ignoredKeys_ += e.kind == InputEvent::Key ? 1 : 0;
        }
        return;
    }
    // A report must match the sequence Request is waiting for and come from the turn's owner;
    // anything else drops the guest.
    if (awaiting_ == 0 || m.sequence != awaiting_ || owner_ != &g) return Drop(g, "sent an answer nobody asked for");
    if (m.slot != currentSlot_)
        return Drop(
            g, "answered for slot " + std::to_string(m.slot) + " in slot " + std::to_string(currentSlot_) + "'s turn");
    Apply(m.events);
    awaiting_ = 0;
    bool key = false;
    for (const InputEvent& e : m.events) key = key || e.kind == InputEvent::Key;
    // A key resets the count; with idleAnswers 3, the fourth keyless answer in a row drops the
    // guest.
    idleAnswers_ = key ? 0 : idleAnswers_ + 1;
    if (idleAnswers_ > options_.idleAnswers)
        Drop(g, "answered " + std::to_string(options_.idleAnswers) + " requests in a row without a key");
}

void HostSession::Hello(Guest& g, const Message& m) {
    // Checks in order: a repeated hello, network version, stream format and logic, guest count,
    // then each claimed slot.
    if (g.joined) return Drop(g, "said hello twice");
    if (m.netVersion != kNetVersion)
        return Drop(
            g, "speaks network version " + std::to_string(m.netVersion) + ", this host " + std::to_string(kNetVersion));
    if (m.formatVersion != replay::kFormatVersion || m.logicVersion != replay::kLogicVersion)
        return Drop(g, "runs stream format " + std::to_string(m.formatVersion) + " and game logic " +
                           std::to_string(m.logicVersion) + ", this host " + std::to_string(replay::kFormatVersion) +
                           " and " + std::to_string(replay::kLogicVersion));
    if (Joined() >= kMaxGuests) return Drop(g, "cannot join: the game has " + std::to_string(kMaxGuests) + " guests");
    uint16_t slots = 0;
    for (uint8_t s : m.slots) {
        if (!(options_.guestSlots & (1u << s)))
            return Drop(g, "claims slot " + std::to_string(s) +
                               ", which guests may not claim (the host lets them claim " +
                               (options_.guestSlots ? SlotList(options_.guestSlots) : std::string("none")) + ")");
        // The guest itself is not joined yet, so a slot it names twice does not clash with itself.
        for (const auto& other : guests_)
            if (other->joined && (other->slots & (1u << s)))
                return Drop(g, "claims slot " + std::to_string(s) + ", which " + other->name + " holds");
        slots = static_cast<uint16_t>(slots | 1u << s);
    }
    g.joined = true;
    g.slots = slots;
    transport_->Accepted(g.peer);
    // The welcome carries the history size, the bytes this guest joins behind; SendStream then
    // sends all of them from offset 0.
    transport_->Send(g.peer, EncodeWelcome(options_.stepByStep, slots, static_cast<uint32_t>(history_.size())));
    SendStream(g);
    transport_->Flush();
    Event("guest " + g.name + " joined, " + (slots ? "slots " + SlotList(slots) : std::string("watching")));
    SendStatus();
    Changed();
}

bool HostSession::Spend(Guest& g, size_t events) {
    // A token bucket: with inputPerSecond 20, burst 40 and 5 tokens left, half a second later it
    // holds 15, and a 3-event message leaves 12. A message that drives it below zero fails, and
    // the debt stays.
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - g.refilled).count();
    g.refilled = now;
    g.tokens = std::min<double>(options_.inputBurst, g.tokens + seconds * options_.inputPerSecond);
    g.tokens -= static_cast<double>(events);
    return g.tokens >= 0;
}

void HostSession::Apply(const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Key) {
            remoteKeys_.Push(e.key);  // a full buffer drops the key, as the BIOS does
        } else {
            // Mouse events replace the position and buttons, so the last one in a message wins.
            remoteX_ = e.x;
            remoteY_ = e.y;
            remoteButtons_ = e.buttons;
        }
    }
}

void HostSession::Drop(Guest& g, const std::string& reason) {
    Event("dropped guest " + g.name + ": it " + reason);
    // The goodbye goes out before the disconnect; the record stays, marked gone, until the
    // transport reports the disconnection.
    transport_->Send(g.peer, EncodeBye(ByeCode::Dropped, 0, "the host dropped this guest: it " + reason));
    transport_->Disconnect(g.peer);
    Forget(g);
}

void HostSession::Forget(Guest& g) {
    // Only a guest that had joined changes the status, so an unjoined one is forgotten silently.
    const bool was = g.joined;
    g.gone = true;
    g.joined = false;
    g.slots = 0;
    if (owner_ == &g) {
        // The rest of the turn is played from the host's own keyboard.
        owner_ = nullptr;
        awaiting_ = 0;
    }
    if (was) {
        SendStatus();
        Changed();
    }
}

void HostSession::Mark(host::Host& h, host::GameMark mark) {
    switch (mark) {
        case host::GameMark::HumanTurnStart: {
            // Slots count from 1, one above CurrentPlayer; Hello keeps a slot to one guest, so at
            // most one matches.
            currentSlot_ = CurrentPlayer + 1;
            turnStart_ = Answers();
            owner_ = nullptr;
            for (auto& g : guests_)
                if (g->joined && (g->slots & (1u << currentSlot_))) owner_ = g.get();
            // Leftover remote keys are cleared, and the remote mouse starts where the host's
            // stands with no buttons pressed, so nothing from before the turn carries into it.
            remoteKeys_.Clear();
            remoteX_ = h.mouse.x;
            remoteY_ = h.mouse.y;
            remoteButtons_ = 0;
            idleAnswers_ = 0;
            break;
        }
        case host::GameMark::HumanTurnEnd:
            owner_ = nullptr;
            currentSlot_ = 0;
            awaiting_ = 0;
            break;
        default: break;
    }
    // Each mark, turn marks included, is recorded after the session's own bookkeeping.
    replay::Recorder::Mark(h, mark);
}

void HostSession::DiscardLocalKeys(host::Host& h) {
    // The host's own keys do not count in a guest's turn, and are not kept.
    while (h.DoKeyWaiting()) h.DoReadKey();
}

void HostSession::Request(host::Host& h, bool reading) {
    // Called only while owner_ is set; the guest is kept in g because a drop clears owner_ during
    // the wait.
    Guest* g = owner_;
    FlushToSink(h);  // the guest sees the game up to this point first
    awaiting_ = ++sequence_;
    // Sequence 0 means nothing awaited, so a wrap past it skips to 1.
    if (awaiting_ == 0) awaiting_ = ++sequence_;
    transport_->Send(g->peer, EncodeRequest(awaiting_, Answers(), reading));
    transport_->Flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
    // Ends when a report clears awaiting_, when the owner changes (dropped, gone or turn ended),
    // or at the deadline.
    while (awaiting_ != 0 && owner_ == g) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Drop(*g, "did not answer for " + std::to_string(options_.answerTimeoutMs / 1000) + " seconds");
            break;
        }
        Pump(50);
    }
}

bool HostSession::MachineKeyWaiting(host::Host& h) {
    // While a guest owns the turn, this machine's keys are thrown away and the answer comes from
    // the guest's buffer.
    if (!owner_) return h.DoKeyWaiting();
    DiscardLocalKeys(h);
    return !remoteKeys_.Empty();
}

host::BiosKey HostSession::MachineReadKey(host::Host& h) {
    for (;;) {
        // If the owner is dropped during the wait, the next round reads this machine's keyboard.
        if (!owner_) return h.DoReadKey();
        DiscardLocalKeys(h);
        if (!remoteKeys_.Empty()) return remoteKeys_.Pop();
        if (options_.stepByStep) {
            // The guest's machine waits for its key as this one would.
            Request(h, true);
            // When the guest is still there but sent no key, one retrace passes before asking
            // again.
            if (owner_ && remoteKeys_.Empty()) h.DoWaitRetrace();
        } else {
            h.DoWaitRetrace();
            Pump(0);
        }
    }
}

void HostSession::MachinePollMouse(host::Host& h) {
    if (!owner_) return h.DoPollMouse();
    // Mouse coordinates come from the guest unchecked; Clamp brings them into range.
    h.mouse.x = remoteX_;
    h.mouse.y = remoteY_;
    h.mouse.buttons = remoteButtons_;
    h.mouse.Clamp();
}

void HostSession::MachinePass(host::Host& h, host::PassKind kind, uint16_t ms) {
    switch (kind) {
        case host::PassKind::WaitRetrace:
            // The clock goes out before the wait, describing the game up to this retrace.
            SendClock(h);
            h.DoWaitRetrace();
            gameUs_ += kRetraceUs;
            Pump(0);
            break;
        case host::PassKind::Wait:
            // About once a retrace during a flight (a millisecond a step).
            if (gameUs_ - clockUs_ >= kRetraceUs) SendClock(h);
            h.DoWait(ms);
            gameUs_ += static_cast<uint64_t>(ms) * 1000u;
            Pump(0);
            // A flight waits a millisecond per step: the guests see each step
            // as it comes instead of the whole flight at the next retrace.
            if (!options_.stepByStep) FlushToSink(h);
            break;
        case host::PassKind::FlushKeys:
            h.DoFlushKeys();
            // The guest's buffered keys are flushed along with this machine's.
            remoteKeys_.Clear();
            break;
        case host::PassKind::IdlePoint:
            // Step by step the owner is asked for a report without a key read; the request may
            // drop the guest, hence the second owner_ check.
            if (owner_ && options_.stepByStep) Request(h, false);
            if (!owner_) {
                h.DoIdlePoint();
            } else if (!options_.stepByStep) {
                h.DoIdlePoint();
                DiscardLocalKeys(h);
            }
            break;
    }
}

void HostSession::SendClock(host::Host& h) {
    // Everything recorded before this pass goes out, then how far the game
    // has come: a computer's turn may ask nothing for seconds, and a guest
    // plays on through it up to here instead of waiting for the next answer
    // (and shows each picture as soon as the host does); one that fell
    // behind hurries.
    if (options_.stepByStep || !open_ || lost_ || !HeaderSent()) return;
    // The flush comes first so the clock never names answers the guests have not received.
    FlushToSink(h);
    clockUs_ = gameUs_;
    const std::string clock = EncodeClock(Answers(), Passes(), gameUs_);
    for (auto& g : guests_)
        if (g->joined) transport_->Send(g->peer, clock);
    transport_->Flush();
}

void HostSession::Farewell(uint8_t code) {
    if (!open_ || closed_) return;
    // closed_ makes this run once and stops any later status messages.
    closed_ = true;
    if (ignoredKeys_ > 0)
        Event("guests pressed " + std::to_string(ignoredKeys_) + " keys out of their turns; none counted");
    for (auto& g : guests_) {
        if (g->gone) continue;
        transport_->Send(g->peer, EncodeBye(ByeCode::Ended, code, "the host's game ended"));
        transport_->Disconnect(g->peer);
        g->gone = true;
        g->joined = false;
    }
    // Let the goodbyes arrive: until every guest has gone, or a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFarewellMs);
    while (!guests_.empty() && std::chrono::steady_clock::now() < deadline) Pump(20);
}

void HostSession::OnExit(host::Host& h, int code) {
    // The recorder ends the stream before Farewell, so guests receive its end before the goodbye.
    replay::Recorder::OnExit(h, code);
    // Only the low byte of the code goes into the goodbye: 256 would be sent as 0.
    Farewell(static_cast<uint8_t>(code & 0xFF));
}

}  // namespace net
