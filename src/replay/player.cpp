/*
 * Gives the game its recorded answers back, one for each question the host asks. Each question
 * goes through Take, which peeks at the next decoded answer, asks `more` for bytes when the
 * decoder runs dry, checks the answer's kind and hands it over. Each pass adds to the game's time
 * and calls Due, which acts on a recorded Ctrl-Break or a machine-made end at the current
 * position. At round starts and at the exit the state's checksum is compared with the recorded
 * one. Finish and Diverged both call `finish` and exit the host, so no call returns after either.
 */
#include "replay/player.h"

#include <cstdio>
#include <utility>

#include "replay/checksum.h"

namespace replay {

namespace {
// Eight hexadecimal digits, capitals (the page has no printf).
std::string Hex(uint32_t v) {
    std::string s(8, '0');
    // The string fills from its last digit, four bits at a time: 0x1F gives "0000001F".
    for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = "0123456789ABCDEF"[v & 15u];
    return s;
}
}  // namespace

std::string Describe(const Outcome& o) {
    if (!o.ok) return o.message;
    return "replay OK: " + std::to_string(o.rounds) + " rounds, " + std::to_string(o.answers) + " answers, checksum " +
           Hex(o.checksum) + (o.cutShort ? " (the recording ends before the program did)" : "");
}

const char* AnswerName(AnswerKind kind) {
    // Both key-check kinds share one name, as Take accepts either when a key check is asked.
    switch (kind) {
        case AnswerKind::KeyNone:
        case AnswerKind::KeyYes: return "a key check";
        case AnswerKind::Key: return "a key";
        case AnswerKind::Mouse: return "the mouse";
        case AnswerKind::Now: return "the time";
        case AnswerKind::Break: return "Ctrl-Break";
        case AnswerKind::Config: return "the settings file";
        case AnswerKind::Save: return "saving the settings";
        case AnswerKind::Round: return "a round's start";
        case AnswerKind::End: return "the end";
    }
    return "an unknown answer";
}

Player::Player(Decoder& decoder, std::function<bool(Decoder&)> more, std::function<void(const Outcome&)> finish)
    : decoder_(decoder), more_(std::move(more)), finish_(std::move(finish)) {}

std::string Player::Where() const {
    return rounds_ == 0 ? "before the first round" : "in round " + std::to_string(rounds_);
}

bool Player::Peek(host::Host& h) {
    // A peeked answer stays until it is taken, so repeated Peeks consume nothing.
    if (havePeek_) return true;
    while (!ended_) {
        std::string error;
        Decoder::Result r = decoder_.Next(peek_, error);
        if (r == Decoder::Result::Answer) {
            havePeek_ = true;
            return true;
        }
        if (r == Decoder::Result::Bad) Diverged(h, "recording corrupted: " + error);
        // Nothing can be due at this pass: the playback goes on (the
        // stream has not ended).
        if (checkingDue_ && settled && settled(answers_, passes_)) return false;
        // Once `more` is missing or says nothing more will come, ended_ stays set and every later
        // Peek returns false at once.
        if (!more_ || !more_(decoder_)) ended_ = true;
    }
    return false;
}

void Player::Finish(host::Host& h, Outcome o) {
    // Set before h.Exit, so an OnExit reached from here returns at once.
    finishing_ = true;
    h.stream = nullptr;  // from here the machine answers for itself
    o.rounds = rounds_;
    o.answers = answers_;
    o.checksum = StateChecksum(h);
    if (finish_) finish_(o);
    // A divergence exits with 1; a good playback exits with 0.
    h.Exit(o.ok ? 0 : 1);
}

void Player::Diverged(host::Host& h, const std::string& message) {
    Outcome o;
    o.ok = false;
    o.message = message;
    Finish(h, o);
}

void Player::Due(host::Host& h, bool inAnswer) {
    // Only while this flag is set may `settled` let Peek return false without waiting for more
    // bytes.
    checkingDue_ = true;
    const bool next = Peek(h);
    checkingDue_ = false;
    if (!next) return;
    // The same position the recorder stored for a Break, so a recorded break fires at the same
    // pass or answer.
    const uint32_t here = Position(passes_, inAnswer);
    if (peek_.kind == AnswerKind::Break && peek_.value == here) {
        havePeek_ = false;
        ++answers_;
        host::RunBreakHandler();
    }
    // dy holds the position plus one, so 0 marks an end the game reached by itself; such an end is
    // left for OnExit.
    if (peek_.kind == AnswerKind::End && peek_.dy != 0 && static_cast<uint32_t>(peek_.dy) == here + 1) {
        // The machine ended the recorded run here (its script ran out, a
        // time limit): the state must be the one recorded.
        havePeek_ = false;
        ++answers_;
        const uint32_t now = StateChecksum(h);
        if (now != peek_.value)
            Diverged(h, "replay diverged at the end: checksum expected " + Hex(peek_.value) + " got " + Hex(now));
        Outcome o;
        o.exitCode = peek_.dx;
        Finish(h, o);
    }
}

Answer Player::Take(host::Host& h, AnswerKind want, const char* what) {
    // inAnswer is true here, matching the recorder's BeginAnswer, because a break recorded during
    // the answer carries that position.
    Due(h, true);
    if (!Peek(h)) {
        Outcome o;
        o.cutShort = true;
        Finish(h, o);
    }
    // A key check accepts KeyNone or KeyYes; the caller reads which one from the kind.
    const bool keyCheck =
        want == AnswerKind::KeyNone && (peek_.kind == AnswerKind::KeyNone || peek_.kind == AnswerKind::KeyYes);
    if (peek_.kind != want && !keyCheck)
        Diverged(h, std::string("replay diverged ") + Where() + ": the game asks for " + what + ", the recording has " +
                        AnswerName(peek_.kind));
    havePeek_ = false;
    ++answers_;
    // Passes count from the last answer, as in the recorder.
    passes_ = 0;
    return peek_;
}

host::TimeOfDay Player::Now(host::Host& h) {
    const Answer a = Take(h, AnswerKind::Now, "the time");
    // Answers are time deltas, taken modulo a day, so the clock wraps past midnight as the
    // recorded one did.
    lastNow_ = (lastNow_ + a.value) % host::kHundredthsPerDay;
    return host::TimeOfDayAt(lastNow_);
}

bool Player::KeyWaiting(host::Host& h) {
    return Take(h, AnswerKind::KeyNone, "a key check").kind == AnswerKind::KeyYes;
}

host::BiosKey Player::ReadKey(host::Host& h) {
    const Answer a = Take(h, AnswerKind::Key, "a key");
    host::BiosKey k;
    // This undoes the recorder's packing: ascii in byte 0, scan code in byte 1, then the two flag
    // bytes.
    k.ascii = static_cast<uint8_t>(a.value);
    k.scan = static_cast<uint8_t>(a.value >> 8);
    k.flags17 = static_cast<uint8_t>(a.value >> 16);
    k.flags18 = static_cast<uint8_t>(a.value >> 24);
    return k;
}

void Player::PollMouse(host::Host& h) {
    const Answer a = Take(h, AnswerKind::Mouse, "the mouse");
    // Mouse answers are moves, summed in int16_t as the recorder summed them.
    lastX_ = static_cast<int16_t>(lastX_ + a.dx);
    lastY_ = static_cast<int16_t>(lastY_ + a.dy);
    h.mouse.x = lastX_;
    h.mouse.y = lastY_;
    h.mouse.buttons = static_cast<uint8_t>(a.value);
}

int Player::ReadConfig(host::Host& h, uint8_t* bytes, int max) {
    const Answer a = Take(h, AnswerKind::Config, "the settings file");
    // The decoder keeps only the latest settings file, so a read with no file behind it gives -1,
    // as the machine did.
    if (!decoder_.ConfigPresent(a.value)) return -1;
    const std::string& config = decoder_.ConfigBytes(a.value);
    int n = static_cast<int>(config.size());
    // The copy stops at the caller's buffer size.
    if (n > max) n = max;
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(config[static_cast<size_t>(i)]);
    return n;
}

bool Player::SaveConfig(host::Host& h, const uint8_t*, int) {
    // A playback writes no files; the game hears what it heard then.
    return Take(h, AnswerKind::Save, "saving the settings").value == 1;
}

void Player::Pass(host::Host& h, host::PassKind kind, uint16_t ms) {
    ++passes_;
    // The game's time grows as the recorder counted it, whether or not the waits are skipped.
    if (kind == host::PassKind::WaitRetrace) gameUs_ += static_cast<uint64_t>(1e6 / host::kRetraceHz);
    if (kind == host::PassKind::Wait) gameUs_ += static_cast<uint64_t>(ms) * 1000u;
    // Checked before the wait, so the longest playback is never waited out.
    if (gameUs_ > maxGameUs) {
        const uint64_t seconds = maxGameUs / 1000000u;
        Diverged(h, "playback stopped: the recording goes on past " +
                        (seconds >= 3600 ? std::to_string(seconds / 3600) + " hours"
                                         : std::to_string(seconds) + " seconds") +
                        " of the game's time, the longest a playback goes");
    }
    switch (kind) {
        case host::PassKind::WaitRetrace:
            if (!skipWaits) h.DoWaitRetrace();
            break;
        case host::PassKind::Wait:
            if (!skipWaits) h.DoWait(ms);
            break;
        case host::PassKind::FlushKeys: h.DoFlushKeys(); break;
        case host::PassKind::IdlePoint: break;  // input comes from the recording
    }
    // Due runs after the pass with inAnswer false, the position a break between answers was
    // recorded at.
    Due(h, false);
}

void Player::Mark(host::Host& h, host::GameMark mark) {
    // Turns are not recorded; they are only counted for onMark.
    if (mark == host::GameMark::TurnStart) {
        ++turn_;
        if (onMark) onMark(static_cast<int>(rounds_), turn_);
        return;
    }
    if (mark != host::GameMark::RoundStart) return;
    ++rounds_;
    turn_ = 0;
    if (!Peek(h)) {
        Outcome o;
        o.cutShort = true;
        Finish(h, o);
    }
    // A recorded Round answer must be next, its value the state's checksum at that round start.
    if (peek_.kind != AnswerKind::Round)
        Diverged(h, "replay diverged at round " + std::to_string(rounds_) + " start: the recording has " +
                        AnswerName(peek_.kind));
    havePeek_ = false;
    ++answers_;
    // passes_ restarts here because the recorder's Add also reset its count for the Round answer.
    passes_ = 0;
    const uint32_t now = StateChecksum(h);
    if (now != peek_.value)
        Diverged(h, "replay diverged at round " + std::to_string(rounds_) + " start: checksum expected " +
                        Hex(peek_.value) + " got " + Hex(now));
    if (onMark) onMark(static_cast<int>(rounds_), 0);
}

void Player::OnBreak(host::Host& h) {
    // Ctrl-Break, a closed window: the viewer stops the playback.
    Outcome o;
    o.cutShort = true;
    o.message = "playback stopped";
    Finish(h, o);
}

void Player::OnExit(host::Host& h, int code) {
    // Finish's h.Exit can come back here; the first call has already decided the outcome.
    if (finishing_) return;
    if (!Peek(h)) {
        Outcome o;
        o.cutShort = true;
        Finish(h, o);
    }
    if (peek_.kind != AnswerKind::End)
        Diverged(h, "replay diverged " + Where() + ": the game ended, the recording has " + AnswerName(peek_.kind));
    havePeek_ = false;
    ++answers_;
    // The recorder stored only the exit code's low byte, so only that byte is compared.
    if (peek_.dx != (code & 0xFF))
        Diverged(h, "replay diverged at the end: exit code expected " + std::to_string(peek_.dx) + " got " +
                        std::to_string(code));
    const uint32_t now = StateChecksum(h);
    if (now != peek_.value)
        Diverged(h, "replay diverged at the end: checksum expected " + Hex(peek_.value) + " got " + Hex(now));
    Outcome o;
    o.exitCode = code & 0xFF;
    Finish(h, o);
}

}  // namespace replay
