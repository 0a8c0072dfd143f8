// The recording's bytes: answers in and out of the codec, and every way a
// file can be wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "replay/codec.h"
#include "replay/recording_file.h"
#include "temp_dir.h"

using replay::Answer;
using replay::AnswerKind;

namespace {

// Value and both offsets default to zero, so most calls name only the kind.
Answer A(AnswerKind kind, uint32_t value = 0, int32_t dx = 0, int32_t dy = 0) {
    Answer a;
    a.kind = kind;
    a.value = value;
    a.dx = dx;
    a.dy = dy;
    return a;
}

// One pass of a dialog waiting: the pointer read twice, no key, the buttons.
std::vector<Answer> IdlePass() {
    // All five answers carry zero value and zero offsets, so repeated passes form one identical
    // five-answer period.
    return {A(AnswerKind::Mouse), A(AnswerKind::Mouse), A(AnswerKind::KeyNone), A(AnswerKind::Mouse),
            A(AnswerKind::Mouse)};
}

// Feeds the whole body once and pulls answers until Next returns anything else: NeedMore at the
// body's end stops quietly, while Bad also records a failure with the decoder's message.
std::vector<Answer> Decode(const std::string& body) {
    replay::Decoder d;
    d.Feed(body);
    std::vector<Answer> out;
    Answer a;
    std::string error;
    for (;;) {
        replay::Decoder::Result r = d.Next(a, error);
        if (r == replay::Decoder::Result::Bad) ADD_FAILURE() << error;
        if (r != replay::Decoder::Result::Answer) break;
        out.push_back(a);
    }
    return out;
}

struct Sequence {
    const char* name;
    std::vector<Answer> answers;
};

// The round-trip inputs: nothing at all, one answer of each kind, a long run of identical passes,
// seeded random answers with runs, passes with occasional pointer moves and key presses, and
// blocks sized around kMaxDistance.
std::vector<Sequence> Sequences() {
    std::vector<Sequence> s;
    s.push_back({"empty", {}});
    // Values run from zero through negative offsets to numbers needing all 32 bits, and End
    // carries nonzero offsets, so every field of every kind is exercised.
    s.push_back({"one of each kind",
                 {A(AnswerKind::KeyNone), A(AnswerKind::KeyYes), A(AnswerKind::Key, 0x1C0D),
                  A(AnswerKind::Key, 0x02014800), A(AnswerKind::Mouse, 1, -5, 300), A(AnswerKind::Mouse, 3),
                  A(AnswerKind::Now, 8639999), A(AnswerKind::Break, 7), A(AnswerKind::Save, 1), A(AnswerKind::Save, 0),
                  A(AnswerKind::Round, 0xDEADBEEF), A(AnswerKind::End, 0x12345678, 3, 9)}});
    std::vector<Answer> idle;
    for (int i = 0; i < 20000; ++i)
        for (const Answer& a : IdlePass()) idle.push_back(a);
    s.push_back({"a long idle dialog", idle});
    std::vector<Answer> mixed;
    // One generator with a fixed seed serves both the random and the moving sequence, so the
    // moving one depends on how many draws the loop before it took; both come out the same on
    // every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        // Six outcomes: four give one answer each, and the remaining two share the default, a run
        // of KeyNone answers whose loop bound is drawn again at each step, so runs vary in length
        // up to 49.
        switch (rng() % 6) {
            case 0: mixed.push_back(A(AnswerKind::KeyNone)); break;
            case 1: mixed.push_back(A(AnswerKind::Mouse, rng() % 4, static_cast<int32_t>(rng() % 21) - 10, 0)); break;
            case 2: mixed.push_back(A(AnswerKind::Now, static_cast<uint32_t>(rng() % 3))); break;
            case 3: mixed.push_back(A(AnswerKind::Key, rng() % 0x10000)); break;
            default:
                for (int k = 0; k < static_cast<int>(rng() % 50); ++k) mixed.push_back(A(AnswerKind::KeyNone));
                break;
        }
    }
    s.push_back({"random answers with runs", mixed});
    std::vector<Answer> moving;  // a pointer moved now and then while a dialog waits
    for (int pass = 0; pass < 4000; ++pass) {
        std::vector<Answer> p = IdlePass();
        // One pass in three moves the pointer: far is 40 one time in five, else 8, and dx = rng()
        // % (2 * far) - far lies in -far..far-1, e.g. -8..7 for far 8; dy lies in -8..7 and the
        // value is 1 one time in seven.
        if (rng() % 3 == 0) {
            const int32_t far = rng() % 5 == 0 ? 40 : 8;
            p[0].dx = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * far)) - far;
            p[0].dy = static_cast<int32_t>(rng() % 16) - 8;
            p[0].value = rng() % 7 == 0 ? 1 : 0;
        }
        if (rng() % 50 == 0) p[2] = A(AnswerKind::Key, 0x4800);
        for (const Answer& a : p) moving.push_back(a);
    }
    s.push_back({"a pointer moving through a waiting dialog", moving});
    // Each round adds kMaxDistance Now answers, then kMaxDistance + 1 Key answers, so identical
    // answers lie 2 * kMaxDistance + 1 apart while neighbours always differ.
    std::vector<Answer> period;  // the longest pattern a repeat reaches, and one longer
    for (int round = 0; round < 30; ++round) {
        for (uint32_t i = 0; i < replay::kMaxDistance; ++i) period.push_back(A(AnswerKind::Now, i));
        for (uint32_t i = 0; i <= replay::kMaxDistance; ++i) period.push_back(A(AnswerKind::Key, i));
    }
    s.push_back({"long patterns", period});
    return s;
}

}  // namespace

// The encoder's output is taken in pieces and joined; decoding the joined bytes must give back
// each sequence for every interval: 0 flushes only at the end, 1 after every answer, 3 and 97
// after answers 0, 3, 6 ... and 0, 97, 194 ..., so cuts land inside runs and patterns.
TEST(ReplayCodec, AnswersComeBackAsTheyWentInWhereverTheFlushesFall) {
    for (const Sequence& seq : Sequences()) {
        for (int flushEvery : {0, 1, 3, 97}) {
            replay::Encoder e;
            std::string body;
            for (size_t i = 0; i < seq.answers.size(); ++i) {
                e.Add(seq.answers[i]);
                if (flushEvery && i % static_cast<size_t>(flushEvery) == 0) {
                    e.Flush();
                    body += e.Take();
                }
            }
            e.Flush();
            body += e.Take();
            EXPECT_EQ(Decode(body), seq.answers) << seq.name << ", flush every " << flushEvery;
        }
    }
}

// Both 500 and 500000 idle answers between a Key and a KeyYes must encode in under 24 bytes, so a
// thousandfold longer wait may cost no more than fits under that bound.
TEST(ReplayCodec, AWaitingDialogCostsAFewBytesWhateverItsLength) {
    for (int passes : {100, 100000}) {
        replay::Encoder e;
        e.Add(A(AnswerKind::Key, 0x1C0D));
        for (int i = 0; i < passes; ++i)
            for (const Answer& a : IdlePass()) e.Add(a);
        e.Add(A(AnswerKind::KeyYes));
        e.Flush();
        EXPECT_LT(e.Take().size(), 24u) << passes << " passes";
    }
}

// Size -1 with no bytes records an absent settings file, size 0 a present but empty one, and size
// 3 bytes including a zero and 0xFF; each comes back as a Config answer whose value is the handle
// that ConfigPresent and ConfigBytes take.
TEST(ReplayCodec, SettingsFileAnswersKeepTheirBytesOrTheirAbsence) {
    replay::Encoder e;
    const uint8_t bytes[3] = {0, 0xFF, 7};
    e.AddConfig(-1, nullptr);
    e.AddConfig(0, bytes);
    e.AddConfig(3, bytes);
    e.Add(A(AnswerKind::KeyNone));
    replay::Decoder d;
    d.Feed(e.Take());
    Answer a;
    std::string error;
    const bool present[3] = {false, true, true};
    // Built with its length because its first byte is zero, where the plain C-string constructor
    // would stop.
    const std::string expected[3] = {"", "", std::string("\0\xFF\x07", 3)};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(d.Next(a, error), replay::Decoder::Result::Answer);
        ASSERT_EQ(a.kind, AnswerKind::Config);
        EXPECT_EQ(d.ConfigPresent(a.value), present[i]) << i;
        EXPECT_EQ(d.ConfigBytes(a.value), expected[i]) << i;
    }
    ASSERT_EQ(d.Next(a, error), replay::Decoder::Result::Answer);
    EXPECT_EQ(a.kind, AnswerKind::KeyNone);
    EXPECT_EQ(d.Next(a, error), replay::Decoder::Result::NeedMore);
}

// The two answers before the bad step still come out one at a time; the refusal arrives only on
// the third Next, with its message in error.
TEST(ReplayCodec, TheDecoderRefusesARepeatThenAStepWithNoRepeatBeforeIt) {
    // Two answers, then "two more at the last repeat's distance": there was none.
    replay::Decoder d;
    d.Feed(std::string("\x00\x00\x41\x99", 4));
    Answer a;
    std::string error;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d.Next(a, error), replay::Decoder::Result::Answer) << i;
        EXPECT_EQ(a.kind, AnswerKind::KeyNone) << i;
    }
    EXPECT_EQ(d.Next(a, error), replay::Decoder::Result::Bad);
    EXPECT_EQ(error, "a repeat reaches before the start");
}

namespace {

// A small, valid recording: a header and two chunks ending with the end.
std::string ValidRecording(replay::Header h = replay::Header()) {
    // A heap size of zero counts as unset and becomes 300000; the clock and the config are always
    // overwritten, so callers can vary only the other header fields.
    if (h.heapSize == 0) h.heapSize = 300000;
    h.hasClock = true;
    h.clock[0] = 12;
    h.configSize = 2;
    h.config = std::string("\x01\x02", 2);
    replay::Encoder e;
    e.AddConfig(2, reinterpret_cast<const uint8_t*>("\x01\x02"));
    // First chunk: the config answer, a Now answer and 50 idle passes, 252 answers; the second
    // chunk adds a Key and the End, for the 254 the whole-file test expects.
    e.Add(A(AnswerKind::Now, 4320000));
    for (int i = 0; i < 50; ++i)
        for (const Answer& a : IdlePass()) e.Add(a);
    e.Flush();
    std::string file = replay::EncodeHeader(h) + replay::EncodeChunk(e.Take());
    e.Add(A(AnswerKind::Key, 0x011B));
    e.Add(A(AnswerKind::End, 0xCAFEF00D, 0, 0));
    e.Flush();
    return file + replay::EncodeChunk(e.Take());
}

// A default header's encoded size plus two; it is used below as the offset where ValidRecording's
// first chunk starts, and the bad-file table expects that prefix alone to parse as a valid empty
// game.
size_t HeaderSize() { return replay::EncodeHeader(replay::Header()).size() + 2; }

// Puts body as the last chunk of file (with a right checksum).
std::string WithLastChunk(const std::string& body) {
    const std::string valid = ValidRecording();
    std::string first;
    size_t at = HeaderSize();
    std::string error;
    // Keeps the bytes up to at + n, the header and first chunk, and wraps body as a new last chunk
    // with a freshly computed checksum, so any refusal comes from the body's answers rather than
    // from a checksum.
    long n = replay::ParseChunk(valid, at, first, error);
    return valid.substr(0, at + static_cast<size_t>(n)) + replay::EncodeChunk(body);
}

std::string EndThenMore() {
    replay::Encoder e;
    e.Add(A(AnswerKind::End, 1, 0, 0));
    e.Add(A(AnswerKind::KeyNone));
    e.Flush();
    return e.Take();
}

}  // namespace

// The count covers the config and Now answers, the 250 idle answers, and the final Key and End;
// ended comes from the End answer.
TEST(ReplayCodec, AValidRecordingIsReadWhole) {
    replay::Recording r;
    std::string error;
    ASSERT_TRUE(replay::ParseRecording(ValidRecording(), r, error)) << error;
    EXPECT_EQ(r.answers, 2u + 250u + 2u);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.header.heapSize, 300000u);
    EXPECT_EQ(r.header.clock[0], 12);
    EXPECT_EQ(r.header.config, std::string("\x01\x02", 2));
}

// Each case pairs bytes with a fragment the error must contain; an empty fragment means the file
// must be accepted, and every refusal must fit on one line.
TEST(ReplayCodec, EveryKindOfBadFileIsNamedInOneLine) {
    const std::string valid = ValidRecording();
    replay::Header newer;
    newer.format = replay::kFormatVersion + 1;
    replay::Header otherLogic;
    otherLogic.logic = static_cast<uint16_t>(replay::kLogicVersion + 41);
    std::string flippedHeader = valid;
    flippedHeader[14] = static_cast<char>(flippedHeader[14] ^ 0x10);
    std::string flippedBody = valid;
    flippedBody[valid.size() - 3] = static_cast<char>(flippedBody[valid.size() - 3] ^ 0x01);
    replay::Header largestHeap, beyondHeap;
    largestHeap.heapSize = replay::kMaxHeapSize;
    beyondHeap.heapSize = replay::kMaxHeapSize + 1;
    std::string newerFile = valid;  // the version is read before the header's checksum
    // Byte 8 follows the eight bytes that the magic-only case keeps; a version one above
    // kFormatVersion written there must be reported as a newer format.
    newerFile[8] = static_cast<char>(replay::kFormatVersion + 1);
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;
    } cases[] = {
        {"empty", "", "not a Gorvanta recording"},
        {"a PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not a Gorvanta recording"},
        {"text", "key Enter\nkey Esc\n", "not a Gorvanta recording"},
        {"the magic only", valid.substr(0, 8), "truncated"},
        {"half a header", valid.substr(0, 20), "truncated"},
        {"the header alone", valid.substr(0, HeaderSize()), ""},  // no chunk at all: a valid, empty game
        {"a flipped header byte", flippedHeader, "corrupted"},
        {"the largest heap", ValidRecording(largestHeap), ""},
        {"a heap beyond any run's", ValidRecording(beyondHeap), "recording corrupted: heap size"},
        {"a flipped answer byte", flippedBody, "corrupted"},
        {"a newer format", newerFile,
         "format version " + std::to_string(replay::kFormatVersion + 1) + " is newer than this program reads (" +
             std::to_string(replay::kFormatVersion) + ")"},
        {"another logic version", ValidRecording(otherLogic),
         "game logic version " + std::to_string(replay::kLogicVersion + 41) + ", this program plays version " +
             std::to_string(replay::kLogicVersion)},
        // 0F..3F mean nothing; 40..7F and 80..FF are repeats.
        {"an unknown answer code", WithLastChunk("\x3F"), "recording corrupted: unknown answer code 63 at byte 0"},
        {"an answer cut at its chunk's end", WithLastChunk(std::string("\x02\x0D", 2)),
         "recording corrupted: an answer runs past its chunk"},
        {"a repeat before the start", replay::EncodeHeader(replay::Header()) + replay::EncodeChunk("\x0B\x02\x05"),
         "corrupted"},
        {"a repeat then a step with no repeat before it",
         replay::EncodeHeader(replay::Header()) + replay::EncodeChunk(std::string("\x00\x00\x41\x99", 4)),
         "recording corrupted: a repeat reaches before the start"},
        {"a repeat of billions", WithLastChunk("\x0B\x01\xFF\xFF\xFF\xFF\x0F"), "corrupted"},
        {"answers after the end", WithLastChunk(EndThenMore()), "corrupted"},
        {"a zero-length chunk", valid.substr(0, HeaderSize()) + std::string("\x00\x00\x00\x00\x00", 5), "corrupted"},
    };
    for (const Case& c : cases) {
        replay::Recording r;
        std::string error;
        const bool ok = replay::ParseRecording(c.bytes, r, error);
        if (c.says.empty()) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

// 3000 damaged copies of the valid recording, each with one to four edits, must either be refused
// with a message or decode to exactly the answer count they report; more than 2900 refusals are
// required.
TEST(ReplayCodec, RandomDamageIsRefusedOrReadNeverACrash) {
    const std::string valid = ValidRecording();
    std::mt19937 rng(20261217);
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string bytes = valid;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
                case 0: bytes[at] = static_cast<char>(rng()); break;
                case 1: bytes.erase(at, 1 + rng() % 8); break;
                default: bytes.insert(at, 1, static_cast<char>(rng())); break;
            }
            if (bytes.empty()) bytes = "x";
        }
        replay::Recording r;
        std::string error;
        if (!replay::ParseRecording(bytes, r, error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
            continue;
        }
        // What is accepted decodes to exactly the answers it counted.
        replay::Decoder d;
        // n can reach r.answers + 1 at most, so a body holding more answers than counted fails the
        // count check instead of being read to its end.
        d.Feed(r.body);
        Answer a;
        uint64_t n = 0;
        while (n <= r.answers && d.Next(a, error) == replay::Decoder::Result::Answer) ++n;
        EXPECT_EQ(n, r.answers);
    }
    // The chunks' checksums catch nearly every damage.
    EXPECT_GT(refused, 2900);
}

// The reader that streams a file chunk by chunk and the one that takes it
// whole agree on every damaged file: the same refusal or the same answers,
// end and cut; and the answers it feeds a decoder are the whole file's.
TEST(ReplayCodec, TheStreamingReaderAgreesWithTheWholeFileReader) {
    // The valid recording plus a further chunk of 70000 zero bytes, so the streaming reader has
    // more to read than ValidRecording's small chunks.
    const std::string valid = ValidRecording() + replay::EncodeChunk(std::string(70000, '\x00'));
    const TempDir dir("gorvanta-stream");
    const std::string path = dir.path() + "/r.gvr";
    std::mt19937 rng(2712);
    for (int trial = 0; trial < 600; ++trial) {
        std::string bytes = valid;
        // Trial 0 reads the bytes unchanged; every other trial makes one edit: overwrite a byte,
        // cut the file at a random point, or insert a byte.
        if (trial > 0) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
                case 0: bytes[at] = static_cast<char>(rng()); break;
                case 1: bytes.resize(at); break;  // cut anywhere
                default: bytes.insert(at, 1, static_cast<char>(rng())); break;
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        replay::Recording whole;
        std::string wholeError, streamError;
        const bool wholeOk = replay::ParseRecording(bytes, whole, wholeError);
        replay::RecordingFile file;
        const bool streamOk = file.Open(path, streamError);
        // Both readers must agree on acceptance; on refusal the streaming error must contain the
        // whole-file one.
        ASSERT_EQ(streamOk, wholeOk) << trial << ": " << wholeError << " / " << streamError;
        if (!wholeOk) {
            EXPECT_NE(streamError.find(wholeError), std::string::npos) << trial;
            continue;
        }
        EXPECT_EQ(file.Info().answers, whole.answers) << trial;
        EXPECT_EQ(file.Info().ended, whole.ended) << trial;
        EXPECT_EQ(file.Info().cutAt, whole.cutAt) << trial;
        // streamed receives the file chunk by chunk through FeedNext whenever it needs more, while
        // taken gets the whole body at once; results are compared at every step, so a Bad or
        // NeedMore at a different answer fails, and once FeedNext has nothing left both must end
        // on the same result.
        replay::Decoder streamed, taken;
        taken.Feed(whole.body);
        Answer a, b;
        std::string error;
        uint64_t n = 0;
        for (;;) {
            replay::Decoder::Result r = streamed.Next(a, error);
            while (r == replay::Decoder::Result::NeedMore && file.FeedNext(streamed)) r = streamed.Next(a, error);
            const replay::Decoder::Result s = taken.Next(b, error);
            ASSERT_EQ(r, s) << trial << " at answer " << n;
            if (r != replay::Decoder::Result::Answer) break;
            EXPECT_TRUE(a.kind == b.kind && a.value == b.value && a.dx == b.dx && a.dy == b.dy) << trial;
            ++n;
        }
        EXPECT_EQ(n, whole.answers) << trial;
    }
}
