// Gives the game recorded answers back, in order, and checks the game's
// state against the recorded checksums on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/answers.h"
#include "replay/codec.h"

namespace replay {

struct Outcome {
    bool ok = true;
    // Empty when ok; otherwise the first divergence, one line.
    std::string message;
    // The recording stopped before the program ended (a killed game).
    bool cutShort = false;
    uint32_t rounds = 0;
    uint64_t answers = 0;
    uint32_t checksum = 0;  // of the state at the end
    // The exit code the recorded program ended with (when it ended).
    int exitCode = 0;
};

class Player : public host::AnswerStream {
public:
    // more: asked when the decoder has run dry; feeds it and returns true,
    // or returns false when nothing more will come. finish: called once at
    // the end of the playback (or the first divergence); it must not return.
    Player(Decoder& decoder, std::function<bool(Decoder&)> more, std::function<void(const Outcome&)> finish);

    // The longest playback, in microseconds of the game's time (its waits):
    // past it the playback stops, whatever the recording holds.
    uint64_t maxGameUs = kMaxPlaybackHours * 3600u * 1000000u;

    // Leaves out the machine's waits (a network guest catching up on what
    // it missed); answers and checks stay the same.
    bool skipWaits = false;

    // A live stream (a network guest): true when everything recorded up to
    // this many passes after the answers played so far has come, so that
    // with no answer waiting nothing can be due at such a pass; the playback
    // then goes on without waiting for the next answer (a computer's turn
    // asks nothing for seconds).
    std::function<bool(uint64_t answers, uint32_t passes)> settled;

    // Told of every round start and turn (numbered from 1; turn 0 is the
    // round's start), for dumps.
    std::function<void(int round, int turn)> onMark;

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

    uint64_t Answers() const { return answers_; }
    uint32_t Rounds() const { return rounds_; }
    uint32_t Passes() const { return passes_; }
    // The playback only looks whether something is due at this pass (more
    // may return without feeding once `settled` holds).
    bool CheckingDue() const { return checkingDue_; }

private:
    // The next recorded answer, not taken yet; false at the end of the stream.
    bool Peek(host::Host& h);
    Answer Take(host::Host& h, AnswerKind want, const char* what);
    // A recorded break or end due here is acted on.
    void Due(host::Host& h, bool inAnswer);
    [[noreturn]] void Finish(host::Host& h, Outcome o);
    [[noreturn]] void Diverged(host::Host& h, const std::string& message);
    std::string Where() const;

    Decoder& decoder_;
    std::function<bool(Decoder&)> more_;
    std::function<void(const Outcome&)> finish_;
    bool havePeek_ = false;
    bool ended_ = false;  // the stream has no more answers
    Answer peek_;
    uint32_t passes_ = 0;
    uint64_t answers_ = 0;
    uint32_t rounds_ = 0;
    int turn_ = 0;
    uint32_t lastNow_ = 0;
    int16_t lastX_ = 0, lastY_ = 0;
    bool finishing_ = false;
    uint64_t gameUs_ = 0;  // the game's time played, in microseconds
    bool checkingDue_ = false;
};

const char* AnswerName(AnswerKind kind);

// The verdict of a playback, one line without its newline: "replay OK: N
// rounds, M answers, checksum X", or the divergence.
std::string Describe(const Outcome& o);

}  // namespace replay
