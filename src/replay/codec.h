// The recording's bytes: a header, then chunks of encoded answers
// (docs/replay.md describes the format).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "replay/answer.h"

namespace replay {

constexpr uint16_t kFormatVersion = 1;
// Raised by hand whenever a change of game logic makes old recordings play
// differently; docs/replay.md says how.
constexpr uint16_t kLogicVersion = 1;

// A recording that would expand to more answers than this is refused: about
// a hundred hours of play.
constexpr uint64_t kMaxAnswers = 200000000;
// A playback stops after this much of the game's time (its waits), whatever
// the file: a few bytes of repeats could otherwise keep it going for weeks.
constexpr uint64_t kMaxPlaybackHours = 100;
// One chunk's body at most; a recorder flushes far more often.
constexpr uint32_t kMaxChunk = 16u << 20;
// The largest heap a run may have; a recording or stream that asks for more
// is corrupt.
constexpr uint32_t kMaxHeapSize = 16u << 20;
// How far back a repeat may reach.
constexpr uint32_t kMaxDistance = 64;

struct Header {
    uint16_t format = kFormatVersion;
    uint16_t logic = kLogicVersion;
    uint32_t heapSize = 0;
    int64_t recordedAt = 0;  // seconds since 1970, for people
    bool hasClock = false;   // the first time of day, the one that seeds the game
    uint8_t clock[4] = {0, 0, 0, 0};
    int16_t configSize = -1;  // -1: no settings file was read
    std::string config;
};

std::string EncodeHeader(const Header& h);
// A chunk: its length, a checksum of its body, the body.
std::string EncodeChunk(const std::string& body);

uint32_t Fnv1a(const void* data, size_t size, uint32_t hash = 2166136261u);

// Turns answers into bytes. Runs of a repeating pattern (a dialog waiting:
// "no key, mouse unchanged" thousands of times) become one repeat.
class Encoder {
public:
    void Add(const Answer& a);
    // The settings file's answer: its bytes, or size -1 when there was none.
    void AddConfig(int size, const uint8_t* bytes);
    // Writes out a repeat still being counted (it may go on afterwards).
    void Flush();
    // The bytes written so far, taken away.
    std::string Take();
    uint64_t Answers() const { return answers_; }

private:
    void Literal(const Answer& a);
    void Remember(const Answer& a);
    void EndRepeat();

    std::string out_;
    std::deque<Answer> history_;  // the newest at the back
    uint32_t matchRun_[kMaxDistance + 1] = {};
    uint32_t repeatDistance_ = 0;
    uint32_t repeatPending_ = 0;    // symbols of the repeat not yet written
    uint32_t writtenDistance_ = 0;  // of the last repeat written out
    uint64_t answers_ = 0;
};

// Turns bytes back into answers, one at a time.
class Decoder {
public:
    void Feed(const std::string& body) { in_ += body; }
    enum class Result { Answer, NeedMore, Bad };
    Result Next(Answer& a, std::string& error);
    // The bytes of the latest Config answer (its value numbers the settings
    // files read, from 0); for any other number: none.
    const std::string& ConfigBytes(uint32_t index) const { return index == configIndex_ ? config_ : none_; }
    bool ConfigPresent(uint32_t index) const { return index == configIndex_ && configPresent_; }
    uint64_t Answers() const { return answers_; }

private:
    Result Parse(Answer& a, std::string& error);
    void Remember(const Answer& a);

    std::string in_;
    size_t pos_ = 0;
    std::deque<Answer> history_;
    uint32_t repeatDistance_ = 0;
    uint64_t repeatLeft_ = 0;
    bool stepPending_ = false;  // a mouse step follows the repeat
    Answer step_;
    // Only the latest settings file is kept: memory stays the same however
    // long the recording.
    std::string config_, none_;
    bool configPresent_ = false;
    uint32_t configIndex_ = 0xFFFFFFFFu;
    uint32_t configs_ = 0;
    uint64_t answers_ = 0;
};

// A whole recording file: header and the chunks' bodies, every check done
// (magic, versions, lengths, checksums, and a dry decoding of the answers).
// On failure, error is one line saying what is wrong. A file whose last
// chunk is incomplete (a game killed, a full disk) is read up to its last
// whole chunk, and cutAt says where it was cut.
struct Recording {
    Header header;
    std::string body;
    uint64_t answers = 0;
    bool ended = false;    // it closes with the program's end
    long long cutAt = -1;  // the byte where an incomplete last chunk starts
};
bool ParseRecording(const std::string& bytes, Recording& out, std::string& error);

// One line for a recording cut short: where, and that it plays up to there.
std::string DescribeCut(long long cutAt);

// The checks of ParseRecording on the chunks as they come, one at a time.
class ChunkCheck {
public:
    // body: one whole chunk's body, which starts at byte at of the file.
    bool Check(const std::string& body, long long at, std::string& error);
    uint64_t Answers() const { return answers_; }
    bool Ended() const { return ended_; }

private:
    void Push(bool config);
    uint64_t answers_ = 0;
    bool ended_ = false;
    uint32_t lastDistance_ = 0;
    std::deque<bool> configs_;  // which of the latest answers read the settings
};

// Header only, from the front of a stream (a network hello): how many bytes
// it took, 0 when more are needed, -1 (with error) when it is bad.
long ParseHeader(const std::string& bytes, Header& out, std::string& error);
// One chunk from the front of bytes: bytes used, 0 when incomplete, -1 bad.
long ParseChunk(const std::string& bytes, size_t at, std::string& body, std::string& error);

}  // namespace replay
