#include "net/guest_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/state.h"

namespace net {

namespace {
// While it replays what it missed, a guest still answers the network now
// and then, so that the host does not take it for gone.
constexpr uint32_t kPumpEveryPasses = 32;
constexpr uint32_t kGoodbyeMs = 300;
// A window guest plays at the game's pace while its game is less than
// kBehindUs of the game's own time behind the host's (as the host says at
// every retrace); once further behind (it joined late, or its own view was
// paused) it plays without its waits until it is within kLiveUs again.
constexpr int64_t kBehindUs = 45000;
constexpr int64_t kLiveUs = 15000;
constexpr uint64_t kRetraceUs = static_cast<uint64_t>(1e6 / host::kRetraceHz);

}  // namespace

GuestSession::GuestSession()
    : player_(
          decoder_, [this](replay::Decoder&) { return More(); }, [this](const replay::Outcome& o) { Finished(o); }) {
    // Nothing is due at a pass the host has gone beyond when no chunk waits.
    // (A break recorded later in the host's pass has its number too: only
    // passes before the host's count are settled.)
    player_.settled = [this](uint64_t answers, uint32_t passes) {
        return bodies_.empty() && answers == hostAnswers_ && passes < hostPasses_;
    };
}

GuestSession::~GuestSession() = default;

bool GuestSession::Connect(std::unique_ptr<GuestTransport> transport, const GuestOptions& options, std::string& error) {
    transport_ = std::move(transport);
    hostName_ = transport_->HostName();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
    if (!transport_->Connect(static_cast<uint32_t>(options.connectTimeoutMs), whileWaiting, error)) return false;
    connected_ = true;
    hostName_ = transport_->HostName();
    record_ = options.recordFile;
    uint16_t want = 0;
    for (uint8_t s : options.slots) want = static_cast<uint16_t>(want | 1u << s);
    transport_->Send(EncodeHello(options.slots, replay::kFormatVersion, replay::kLogicVersion));
    transport_->Flush();
    bool welcomed = false;
    std::vector<std::string> messages;
    while (!closed_ && !welcomed && std::chrono::steady_clock::now() < deadline) {
        if (whileWaiting) whileWaiting();
        messages.clear();
        std::string why;
        const bool open = transport_->Poll(whileWaiting ? 10 : 50, messages, why);
        for (const std::string& message : messages) {
            if (closed_) break;
            if (welcomed) {
                // What came with the welcome waits for the first pump.
                incoming_.push_back(message);
                continue;
            }
            Message m;
            std::string parseError;
            if (ParseMessage(reinterpret_cast<const uint8_t*>(message.data()), message.size(), From::Host, m,
                             parseError) &&
                m.type == MessageType::Welcome) {
                welcomed = true;
                stepByStep_ = m.stepByStep;
                slotMask_ = m.slotMask;
                history_ = m.history;
                catchingUp_ = history_ > 0;
                if (slotMask_ != want) Lost("the host granted other slots than claimed");
                continue;
            }
            Receive(message);
        }
        if (!open) {
            connected_ = false;
            Lost(why);
            break;
        }
    }
    if (!welcomed) {
        error = closed_ ? closedWhy_ : "the host at " + hostName_ + " did not answer";
        return false;
    }
    if (closed_) {
        error = closedWhy_;
        return false;
    }
    return true;
}

bool GuestSession::WaitForHeader(replay::Header& header, std::string& error) {
    while (!headerDone_ && !closed_) {
        Pump(whileWaiting ? 10 : 100);
        if (whileWaiting) whileWaiting();
    }
    if (!headerDone_) {
        error = closedWhy_;
        return false;
    }
    header = header_;
    return true;
}

void GuestSession::Lost(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    closedWhy_ = why;
    if (connected_) {
        transport_->Send(EncodeBye(ByeCode::Dropped, 0, why));
        transport_->Flush();
        transport_->Close(0);
    }
}

void GuestSession::Leave(const std::string& why) {
    if (!closed_ && connected_) {
        transport_->Send(EncodeBye(ByeCode::Left, 0, why));
        transport_->Flush();
        transport_->Close(kGoodbyeMs);
    }
    if (!closed_) {
        closed_ = true;
        closedWhy_ = why;
    }
}

void GuestSession::Pump(uint32_t timeoutMs) {
    if (!transport_ || (closed_ && !connected_) || pumping_) return;
    pumping_ = true;
    std::vector<std::string> messages;
    messages.swap(incoming_);
    std::string why;
    const bool open = !connected_ || transport_->Poll(timeoutMs, messages, why);
    for (const std::string& message : messages)
        if (!closed_) Receive(message);
    if (!open) {
        connected_ = false;
        Lost(why);
    }
    pumping_ = false;
    if (onPumped) onPumped();
}

std::string GuestSession::TurnLine() const {
    if (!humanTurn_) return "";
    const int slot = CurrentPlayer + 1;
    if (slotMask_ & (1u << slot)) return "Your turn (player " + std::to_string(slot) + ")";
    return "Player " + std::to_string(slot) +
           ((guestSlots_ & (1u << slot)) ? " plays at another guest" : " plays at the host");
}

void GuestSession::Receive(const std::string& message) {
    Message m;
    std::string error;
    if (!ParseMessage(reinterpret_cast<const uint8_t*>(message.data()), message.size(), From::Host, m, error))
        return Lost("the host sent a bad message: " + error);
    switch (m.type) {
        case MessageType::Welcome: return Lost("the host welcomed this guest twice");
        case MessageType::Stream:
            if (record_) record_->Write(m.bytes);
            raw_ += m.bytes;
            received_ += m.bytes.size();
            TakeStreamBytes();
            return;
        case MessageType::Request:
            if (!stepByStep_ || !slotMask_) return Lost("the host asked for input it does not take");
            requests_.push_back(m);
            return;
        case MessageType::Bye:
            closed_ = true;
            closedWhy_ = m.text.empty() ? "the host closed the connection" : m.text;
            return;
        case MessageType::Clock:
            hostGameUs_ = m.gameUs;
            hostAnswers_ = m.clockAnswers;
            hostPasses_ = m.passes;
            return;
        case MessageType::Status:
            hostPaused_ = m.paused;
            guestSlots_ = m.guestSlots;
            if (onStatus) onStatus();
            return;
        default: return;
    }
}

void GuestSession::TakeStreamBytes() {
    std::string error;
    if (!headerDone_) {
        const long n = replay::ParseHeader(raw_, header_, error);
        if (n < 0) return Lost("the host's stream is bad: " + error);
        if (n == 0) return;
        raw_.erase(0, static_cast<size_t>(n));
        headerDone_ = true;
    }
    size_t at = 0;
    for (;;) {
        std::string body;
        const long n = replay::ParseChunk(raw_, at, body, error);
        if (n < 0) return Lost("the host's stream is bad: " + error);
        if (n == 0) break;
        at += static_cast<size_t>(n);
        bodies_.push_back(std::move(body));
    }
    raw_.erase(0, at);
}

bool GuestSession::More() {
    for (;;) {
        // Looking whether anything is due at a pass the host has gone beyond:
        // nothing is, and the game goes on without waiting.
        if (bodies_.empty() && player_.CheckingDue() && player_.settled(player_.Answers(), player_.Passes()))
            return true;
        if (!bodies_.empty()) {
            // One chunk at a time: what is left shows how far behind it is.
            decoder_.Feed(bodies_.front());
            bodies_.pop_front();
            return true;
        }
        // Everything that came has been played: the guest is live.
        if (catchingUp_ && received_ >= history_) catchingUp_ = false;
        if (!requests_.empty()) {
            const Message r = requests_.front();
            requests_.pop_front();
            AnswerRequest(r);
            continue;
        }
        if (closed_) return false;
        if (!stepByStep_ && host_) SendLive(*host_);
        if (whileWaiting) {
            Pump(5);
            whileWaiting();
        } else {
            Pump(100);
        }
    }
}

bool GuestSession::MyTurn() const { return humanTurn_ && (slotMask_ & (1u << (CurrentPlayer + 1))); }

uint8_t GuestSession::SlotToSpeakFor() const {
    if (MyTurn()) return static_cast<uint8_t>(CurrentPlayer + 1);
    for (int s = 1; s <= kMaxSlot; ++s)
        if (slotMask_ & (1u << s)) return static_cast<uint8_t>(s);
    return 0;
}

std::vector<InputEvent> GuestSession::LocalInput(host::Host& h, bool withMouse) {
    std::vector<InputEvent> events;
    answering_ = true;
    while (static_cast<int>(events.size()) < kMaxEvents - 1 && h.DoKeyWaiting()) {
        InputEvent e;
        e.kind = InputEvent::Key;
        e.key = h.DoReadKey();
        if (onKeySent) onKeySent(e.key);
        events.push_back(e);
    }
    if (withMouse) {
        host::MouseDriver m;
        if (localMouse) {
            m = localMouse(h);
        } else {
            const host::MouseDriver game = h.mouse;
            h.DoPollMouse();
            m = h.mouse;
            h.mouse = game;
        }
        m.x = m.x < 0 ? 0 : (m.x > kMaxMouseX ? kMaxMouseX : m.x);
        m.y = m.y < 0 ? 0 : (m.y > kMaxMouseY ? kMaxMouseY : m.y);
        m.buttons &= 7;
        if (!mouseSent_ || m.x != lastMouse_.x || m.y != lastMouse_.y || m.buttons != lastMouse_.buttons) {
            InputEvent e;
            e.kind = InputEvent::Mouse;
            e.x = m.x;
            e.y = m.y;
            e.buttons = m.buttons;
            events.push_back(e);
            lastMouse_ = m;
            mouseSent_ = true;
        }
    }
    answering_ = false;
    return events;
}

void GuestSession::AnswerRequest(const Message& request) {
    if (!host_) return Lost("the host asked for input before the game began");
    if (request.answers != player_.Answers())
        return Lost("the host asked for input at answer " + std::to_string(request.answers) + ", its stream is at " +
                    std::to_string(player_.Answers()));
    host::Host& h = *host_;
    // The machine's own idle point: a script delivers its next line, a
    // window takes its events.
    answering_ = true;
    h.DoIdlePoint();
    answering_ = false;
    const std::vector<InputEvent> events = LocalInput(h, true);
    transport_->Send(EncodeReport(request.sequence, static_cast<uint8_t>(CurrentPlayer + 1), events));
    transport_->Flush();
    bool key = false;
    for (const InputEvent& e : events) key = key || e.kind == InputEvent::Key;
    // The game waits for a key: time passes here as it does at the host.
    if (request.reading && !key) h.DoWaitRetrace();
}

void GuestSession::SendLive(host::Host& h) {
    if (!slotMask_ || closed_ || !connected_) return;
    const std::vector<InputEvent> events = LocalInput(h, true);
    if (events.empty()) return;
    transport_->Send(EncodeInput(SlotToSpeakFor(), player_.Answers(), events));
    transport_->Flush();
}

host::TimeOfDay GuestSession::Now(host::Host& h) {
    host_ = &h;
    return player_.Now(h);
}

bool GuestSession::KeyWaiting(host::Host& h) {
    host_ = &h;
    return player_.KeyWaiting(h);
}

host::BiosKey GuestSession::ReadKey(host::Host& h) {
    host_ = &h;
    const host::BiosKey k = player_.ReadKey(h);
    if (onKeyPlayed) onKeyPlayed(k);
    return k;
}

void GuestSession::PollMouse(host::Host& h) {
    host_ = &h;
    player_.PollMouse(h);
}

int GuestSession::ReadConfig(host::Host& h, uint8_t* bytes, int max) {
    host_ = &h;
    return player_.ReadConfig(h, bytes, max);
}

bool GuestSession::SaveConfig(host::Host& h, const uint8_t* bytes, int size) {
    host_ = &h;
    return player_.SaveConfig(h, bytes, size);
}

void GuestSession::Pass(host::Host& h, host::PassKind kind, uint16_t ms) {
    host_ = &h;
    if (kind == host::PassKind::WaitRetrace) gameUs_ += kRetraceUs;
    if (kind == host::PassKind::Wait) gameUs_ += static_cast<uint64_t>(ms) * 1000u;
    if (fastCatchUp && !stepByStep_) {
        const int64_t behind = static_cast<int64_t>(hostGameUs_) - static_cast<int64_t>(gameUs_);
        if (!hurrying_ && behind > kBehindUs) hurrying_ = true;
        if (hurrying_ && behind < kLiveUs) hurrying_ = false;
    } else {
        hurrying_ = false;
    }
    player_.skipWaits = fastCatchUp && (catchingUp_ || hurrying_);
    player_.Pass(h, kind, ms);
    if (kind != host::PassKind::WaitRetrace) return;
    if (player_.skipWaits && whileWaiting && passes_ % kPumpEveryPasses == 0) whileWaiting();
    ++passes_;
    // Hurrying, it looks at its input and the network only now and then.
    if (player_.skipWaits && !stepByStep_ && passes_ % kPumpEveryPasses != 0) return;
    if (stepByStep_) {
        // Keys typed while it is not this machine's turn go to the host,
        // which does not take them; in its turn they wait for the host's
        // next request.
        if (slotMask_ && !MyTurn() && !closed_ && connected_) {
            const std::vector<InputEvent> keys = LocalInput(h, false);
            if (!keys.empty()) transport_->Send(EncodeInput(SlotToSpeakFor(), player_.Answers(), keys));
        }
    } else {
        SendLive(h);
    }
    // A live guest looks at every retrace, to send its input and to know
    // how far behind it is; one that replays step by step now and then.
    if (!stepByStep_ || passes_ % kPumpEveryPasses == 0) Pump(0);
}

void GuestSession::Mark(host::Host& h, host::GameMark mark) {
    host_ = &h;
    if (mark == host::GameMark::HumanTurnStart) humanTurn_ = true;
    if (mark == host::GameMark::HumanTurnEnd) humanTurn_ = false;
    player_.Mark(h, mark);
}

void GuestSession::OnBreak(host::Host& h) {
    Leave("the guest left");
    player_.OnBreak(h);
}

void GuestSession::OnExit(host::Host& h, int code) {
    if (answering_) {
        // The machine itself ends (a guest's script ran out): the game goes
        // on at the host without it.
        Leave("its script ran out");
        return;
    }
    player_.OnExit(h, code);
}

void GuestSession::Finished(const replay::Outcome& o) {
    std::string why;
    int code = 1;
    if (!o.ok) {
        why = o.message;
    } else if (!o.cutShort) {
        code = o.exitCode;
        why = "the host's game ended";
    } else {
        why = closedWhy_.empty() ? "the stream ended" : closedWhy_;
    }
    Leave(why);
    if (record_) record_->Close();
    if (onFinish) onFinish(o, why, code);
    std::fputs(("gorvanta: " + why + "\n").c_str(), stderr);
    // Without a handler of its own, the run ends the way every run ends.
    if (host_) host_->EndProcess(code);
    std::exit(code);
}

}  // namespace net
