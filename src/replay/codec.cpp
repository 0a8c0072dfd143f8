/*
 * Reads and writes the recording format: a checksummed header, then chunks that each carry a
 * length and an FNV-1a checksum, whose bodies join into one stream of byte-coded answers. Encoder
 * writes each answer in its shortest literal form. Once answers start matching those a fixed
 * distance back, it writes repeat ops that copy earlier answers instead. Decoder parses ops and
 * expands repeats from a history of the last kMaxDistance answers, kept exactly as the encoder
 * keeps it: mouse moves taken out, and each settings read stored under a value no other answer
 * has. ChunkCheck runs the same bookkeeping over each chunk so ParseRecording can reject a bad
 * file before it plays.
 */
#include "replay/codec.h"

#include <cstring>

#include "core/bytes.h"

namespace replay {

namespace {

// ParseHeader compares only as many of these bytes as the input holds, so a short prefix of a real
// recording is not taken for a foreign file.
const char kMagic[8] = {'G', 'V', 'R', 'C', '\r', '\n', '\x1a', '\n'};

// Codes 0x0F..0x3F are unassigned; bytes 0x40..0x7F and 0x80..0xFF carry small fields in their low
// bits, which is why ParseOp tests them by mask in its default branch.
enum Op : uint8_t {
    OpKeyNone = 0x00,
    OpKeyYes = 0x01,
    OpKey = 0x02,
    OpMouse = 0x03,
    OpMouseStill = 0x04,  // no move, no button
    OpNow = 0x05,
    OpBreak = 0x06,
    OpConfig = 0x07,
    OpSave = 0x08,
    OpRound = 0x09,
    OpEnd = 0x0A,
    OpRepeat = 0x0B,
    OpMouseButtons = 0x0C,  // no move, these buttons
    OpKeyPlain = 0x0D,      // a key with no shift flags: character, scan code
    OpMouseStep = 0x0E,     // a move of -8..7 each way, no button: (dx + 8) << 4 | (dy + 8)
    OpRepeatStep = 0x40,    // 01nn nnnn, step: n + 1 answers at the last repeat's distance, then a step
    OpRepeatShort = 0x80,   // 1ddd nnnn: a repeat of n + 1 answers at distance d + 1
};

using bytes::Put16;
using bytes::Put32;
using bytes::PutVarint;
using bytes::Reader;

// Maps signed to unsigned so small magnitudes stay short as varints: 0→0, -1→1, 1→2, -2→3.
// Shifting and negating on uint32_t avoids signed overflow.
uint32_t ZigZag(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^
           static_cast<uint32_t>(-static_cast<int32_t>(static_cast<uint32_t>(v) >> 31));
}

// Inverse of ZigZag, e.g. 3: (3 >> 1) ^ 0xFFFFFFFF = 0xFFFFFFFE, which is -2.
int32_t UnZigZag(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1u))); }

// One operation of the answer stream.
struct Parsed {
    // Literal and Config fill answer (Config also fills config); Repeat fills distance and count;
    // RepeatStep fills count and the mouse step in answer, and the caller supplies its distance
    // from the last repeat.
    enum { Literal, Config, Repeat, RepeatStep } what = Literal;
    Answer answer;
    // False when the size varint was 0, the form AddConfig writes for a negative size.
    bool configPresent = false;
    std::string config;
    uint32_t distance = 0;
    uint64_t count = 0;
};

enum class ParseResult { Ok, NeedMore, Bad };

// Parses one op starting at pos. pos moves only on Ok, so after NeedMore the caller can append
// bytes and retry from the same place. bad is tested before ok, so an out-of-range value is
// reported as Bad, not NeedMore.
ParseResult ParseOp(const std::string& in, size_t& pos, Parsed& p, std::string& error) {
    Reader r(in, pos);
    bool bad = false;
    uint8_t op;
    if (!r.U8(op)) return ParseResult::NeedMore;
    // Cleared only after an op byte exists, so a NeedMore on empty input leaves p as it was.
    p = Parsed();
    Answer& a = p.answer;
    uint64_t v = 0, w = 0;
    bool ok = true;
    switch (op) {
        case OpKeyNone: a.kind = AnswerKind::KeyNone; break;
        case OpKeyYes: a.kind = AnswerKind::KeyYes; break;
        case OpKey:
            a.kind = AnswerKind::Key;
            ok = r.U32(a.value);
            break;
        case OpKeyPlain: {
            a.kind = AnswerKind::Key;
            uint16_t v16 = 0;
            ok = r.U16(v16);
            a.value = v16;
            break;
        }
        case OpMouse: {
            a.kind = AnswerKind::Mouse;
            uint8_t b = 0;
            ok = r.Varint(v, bad) && r.Varint(w, bad) && r.U8(b);
            // The casts below keep 32 bits, so anything wider is rejected instead of being cut.
            if (ok && (v > 0xFFFFFFFFu || w > 0xFFFFFFFFu)) bad = true;
            a.dx = UnZigZag(static_cast<uint32_t>(v));
            a.dy = UnZigZag(static_cast<uint32_t>(w));
            a.value = b;
            break;
        }
        case OpMouseStill: a.kind = AnswerKind::Mouse; break;
        case OpMouseStep: {
            a.kind = AnswerKind::Mouse;
            uint8_t b = 0;
            ok = r.U8(b);
            // Example: b = 0x5A gives dx = 5 - 8 = -3 and dy = 10 - 8 = 2.
            a.dx = (b >> 4) - 8;
            a.dy = (b & 15) - 8;
            break;
        }
        case OpMouseButtons: {
            a.kind = AnswerKind::Mouse;
            uint8_t b = 0;
            ok = r.U8(b);
            a.value = b;
            break;
        }
        case OpNow:
            a.kind = AnswerKind::Now;
            ok = r.Varint(v, bad);
            // 24 × 360000 = 8,640,000 hundredths, one day; a delta is kept modulo a day, so it
            // must be smaller.
            if (ok && v >= 24u * 360000u) bad = true;
            a.value = static_cast<uint32_t>(v);
            break;
        case OpBreak:
            a.kind = AnswerKind::Break;
            ok = r.Varint(v, bad);
            if (ok && v > 0xFFFFFFFFu) bad = true;
            a.value = static_cast<uint32_t>(v);
            break;
        case OpConfig: {
            p.what = Parsed::Config;
            a.kind = AnswerKind::Config;
            ok = r.Varint(v, bad);
            // v is the file size plus one, with 0 meaning no file, so v = 1 is an empty file and v
            // > 256 would exceed 255 bytes.
            if (ok && v > 256) bad = true;
            if (ok && !bad && v > 0) {
                p.configPresent = true;
                ok = r.Bytes(static_cast<size_t>(v - 1), p.config);
            }
            break;
        }
        case OpSave: {
            a.kind = AnswerKind::Save;
            uint8_t b = 0;
            ok = r.U8(b);
            // Only 0 and 1 are valid, matching what Encoder::Literal writes.
            if (ok && b > 1) bad = true;
            a.value = b;
            break;
        }
        case OpRound:
            a.kind = AnswerKind::Round;
            ok = r.U32(a.value);
            break;
        case OpEnd: {
            a.kind = AnswerKind::End;
            uint8_t code = 0;
            // Layout: exit code byte, position varint, checksum u32.
            ok = r.U8(code) && r.Varint(v, bad) && r.U32(a.value);
            if (ok && v > 0xFFFFFFFFu) bad = true;
            a.dx = code;
            a.dy = static_cast<int32_t>(static_cast<uint32_t>(v));
            break;
        }
        case OpRepeat:
            p.what = Parsed::Repeat;
            ok = r.Varint(v, bad) && r.Varint(w, bad);
            // Long form: distance 1..kMaxDistance and count 1..kMaxAnswers; zero in either is
            // never written.
            if (ok && (v == 0 || v > kMaxDistance || w == 0 || w > kMaxAnswers)) bad = true;
            p.distance = static_cast<uint32_t>(v);
            p.count = w;
            break;
        default:
            // Low six bits hold count - 1 (1..64 copies), followed by a step byte in OpMouseStep's
            // layout; e.g. 0x45 means six copies, then the step.
            if ((op & 0xC0) == OpRepeatStep) {
                p.what = Parsed::RepeatStep;
                p.count = (op & 63u) + 1u;
                uint8_t b = 0;
                ok = r.U8(b);
                a.kind = AnswerKind::Mouse;
                a.dx = (b >> 4) - 8;
                a.dy = (b & 15) - 8;
                break;
            }
            // Example: 0xA3 gives distance ((0xA & 7) + 1) = 3 and count (3 + 1) = 4.
            if (op & OpRepeatShort) {
                p.what = Parsed::Repeat;
                p.distance = ((op >> 4) & 7u) + 1u;
                p.count = (op & 15u) + 1u;
                break;
            }
            // pos still marks the start of the op here.
            error = "unknown answer code " + std::to_string(op) + " at byte " + std::to_string(pos);
            return ParseResult::Bad;
    }
    if (bad) {
        error = "bad answer at byte " + std::to_string(pos);
        return ParseResult::Bad;
    }
    if (!ok) return ParseResult::NeedMore;
    // The only place pos advances.
    pos = r.Pos();
    return ParseResult::Ok;
}

// What a repeat copies of an answer: the mouse unmoved. A move is written
// where it happens and leaves the pattern of answers around it intact.
Answer Unmoved(Answer a) {
    if (a.kind == AnswerKind::Mouse) a.dx = a.dy = 0;
    return a;
}

// A button change is not a move; it stays in the copied answer and must match like any other
// field.
bool Moved(const Answer& a) { return a.kind == AnswerKind::Mouse && (a.dx != 0 || a.dy != 0); }

// Encoder, Decoder and ChunkCheck keep the same window of kMaxDistance answers, so any distance a
// repeat may use can be resolved.
void PushHistory(std::deque<Answer>& history, const Answer& a) {
    history.push_back(a);
    if (history.size() > kMaxDistance) history.pop_front();
}

}  // namespace

// FNV-1a over 32 bits: xor each byte in, then multiply by the FNV prime. Passing an earlier result
// as hash continues one sum across several buffers.
uint32_t Fnv1a(const void* data, size_t size, uint32_t hash) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}

// Layout: magic, format, logic, heap size, recordedAt as low then high 32 bits, clock flag byte,
// clock bytes, settings size, settings bytes, and an FNV-1a checksum of everything before it.
std::string EncodeHeader(const Header& h) {
    std::string s(kMagic, sizeof kMagic);
    Put16(s, h.format);
    Put16(s, h.logic);
    Put32(s, h.heapSize);
    const uint64_t at = static_cast<uint64_t>(h.recordedAt);
    Put32(s, static_cast<uint32_t>(at));
    Put32(s, static_cast<uint32_t>(at >> 32));
    s += static_cast<char>(h.hasClock ? 1 : 0);
    for (uint8_t c : h.clock) s += static_cast<char>(c);
    // 0xFFFF marks "no settings file"; ParseHeader skips the bytes then and leaves configSize as a
    // fresh Header has it.
    const uint16_t size = static_cast<uint16_t>(h.configSize < 0 ? 0xFFFF : h.configSize);
    Put16(s, size);
    if (h.configSize > 0) s.append(h.config, 0, static_cast<size_t>(h.configSize));
    Put32(s, Fnv1a(s.data(), s.size()));
    return s;
}

// Returns -1 with error for a bad header, 0 when the bytes stop before the header does (more may
// follow), else the header's length.
long ParseHeader(const std::string& bytes, Header& out, std::string& error) {
    const size_t n = bytes.size() < sizeof kMagic ? bytes.size() : sizeof kMagic;
    if (bytes.empty() || std::memcmp(bytes.data(), kMagic, n) != 0) {
        error = "not a Gorvanta recording";
        return -1;
    }
    Reader r(bytes, 0);
    std::string skip;
    Header h;
    uint32_t lo = 0, hi = 0;
    uint8_t hasClock = 0;
    uint16_t size = 0;
    // Versions are checked as soon as they are read, so a file from a newer format is named as
    // such even when truncated.
    if (!r.Bytes(sizeof kMagic, skip) || !r.U16(h.format) || !r.U16(h.logic)) return 0;
    if (h.format > kFormatVersion) {
        error = "recording format version " + std::to_string(h.format) + " is newer than this program reads (" +
                std::to_string(kFormatVersion) + ")";
        return -1;
    }
    if (h.format == 0) {
        error = "recording corrupted: format version 0";
        return -1;
    }
    if (!r.U32(h.heapSize) || !r.U32(lo) || !r.U32(hi) || !r.U8(hasClock)) return 0;
    if (h.heapSize > kMaxHeapSize) {
        error = "recording corrupted: heap size";
        return -1;
    }
    for (uint8_t& c : h.clock)
        if (!r.U8(c)) return 0;
    if (!r.U16(size)) return 0;
    h.recordedAt = static_cast<int64_t>(static_cast<uint64_t>(lo) | static_cast<uint64_t>(hi) << 32);
    h.hasClock = hasClock != 0;
    // Only 0..255 or the 0xFFFF marker are accepted, as EncodeHeader writes no other sizes.
    if (size != 0xFFFF) {
        if (size > 255) {
            error = "recording corrupted: header";
            return -1;
        }
        h.configSize = static_cast<int16_t>(size);
        if (!r.Bytes(size, h.config)) return 0;
    }
    const size_t covered = r.Pos();
    uint32_t sum = 0;
    if (!r.U32(sum)) return 0;
    // The sum covers magic through settings bytes; a clock flag other than 0 or 1 is also
    // corruption.
    if (sum != Fnv1a(bytes.data(), covered) || hasClock > 1) {
        error = "recording corrupted: header";
        return -1;
    }
    // Checked only after the checksum passes, so damage is reported as corruption rather than as a
    // version mismatch.
    if (h.logic != kLogicVersion) {
        error = "recording made with game logic version " + std::to_string(h.logic) + ", this program plays version " +
                std::to_string(kLogicVersion);
        return -1;
    }
    // out is written only on success.
    out = h;
    return static_cast<long>(r.Pos());
}

// Body size varint, body checksum, then the body; ParseChunk rejects size 0, so an empty body must
// not be written as a chunk.
std::string EncodeChunk(const std::string& body) {
    std::string s;
    PutVarint(s, body.size());
    Put32(s, Fnv1a(body.data(), body.size()));
    s += body;
    return s;
}

// Returns -1 with error, 0 when the chunk is incomplete, or the chunk's full length including its
// size and checksum.
long ParseChunk(const std::string& bytes, size_t at, std::string& body, std::string& error) {
    Reader r(bytes, at);
    bool bad = false;
    uint64_t size = 0;
    uint32_t sum = 0;
    // A varint that runs out without being bad means more bytes are needed.
    if (!r.Varint(size, bad)) {
        if (!bad) return 0;
    }
    if (bad || size == 0 || size > kMaxChunk) {
        error = "recording corrupted: chunk at byte " + std::to_string(at);
        return -1;
    }
    if (!r.U32(sum) || !r.Bytes(static_cast<size_t>(size), body)) return 0;
    if (Fnv1a(body.data(), body.size()) != sum) {
        error = "recording corrupted: checksum of the chunk at byte " + std::to_string(at);
        return -1;
    }
    return static_cast<long>(r.Pos() - at);
}

std::string DescribeCut(long long cutAt) {
    return "the recording is cut short at byte " + std::to_string(cutAt) +
           " (an incomplete chunk): it plays up to there";
}

// configs_ tracks, for the last kMaxDistance answers, which were settings reads.
void ChunkCheck::Push(bool config) {
    configs_.push_back(config);
    if (configs_.size() > kMaxDistance) configs_.pop_front();
}

// State carries across calls (answers_, lastDistance_, ended_, configs_), so chunks must be
// checked in file order; an op cut at a chunk's end is corruption.
bool ChunkCheck::Check(const std::string& body, long long at, std::string& error) {
    const std::string where = std::to_string(at);
    // Operations never span chunks.
    size_t pos = 0;
    while (pos < body.size()) {
        Parsed p;
        ParseResult r = ParseOp(body, pos, p, error);
        if (r == ParseResult::NeedMore) {
            error = "recording corrupted: an answer runs past its chunk at byte " + where;
            return false;
        }
        if (r == ParseResult::Bad) {
            error = "recording corrupted: " + error + " of the chunk at byte " + where;
            return false;
        }
        if (ended_) {
            error = "recording corrupted: answers after the end";
            return false;
        }
        // As in Decoder::Next, a step repeat uses the distance of the last repeat.
        if (p.what == Parsed::RepeatStep) p.distance = lastDistance_;
        if (p.what == Parsed::Repeat || p.what == Parsed::RepeatStep) {
            if (p.distance == 0 || p.distance > answers_) {
                error = "recording corrupted: a repeat reaches before the start";
                return false;
            }
            lastDistance_ = p.distance;
            // The copies of the answers a repeat reaches back to, in turn.
            const size_t distance = p.distance;
            // Only the first min(count, distance) copies read answers from before the repeat;
            // later ones copy copies, which are never settings reads. Example: distance 2, count 5
            // checks configs_[size-2] and configs_[size-1].
            const size_t copies = p.count < distance ? static_cast<size_t>(p.count) : distance;
            for (size_t k = 0; k < copies && distance <= configs_.size(); ++k)
                if (configs_[configs_.size() - distance + k]) {
                    error = "recording corrupted: a repeat copies the settings file in the chunk at byte " + where;
                    return false;
                }
            const uint64_t added = p.count + (p.what == Parsed::RepeatStep ? 1 : 0);
            // At most kMaxDistance entries are pushed, since any more would fall out of the window
            // anyway.
            answers_ += added;
            // What it added: copies of what came before, then a mouse step.
            for (uint64_t k = 0; k < added && k < kMaxDistance; ++k) Push(false);
        } else {
            ++answers_;
            // Once an End is seen, any later op in this or a later chunk fails.
            ended_ = p.answer.kind == AnswerKind::End;
            Push(p.what == Parsed::Config);
        }
        if (answers_ > kMaxAnswers) {
            error = "recording corrupted: more than " + std::to_string(kMaxAnswers) + " answers";
            return false;
        }
    }
    return true;
}

// A corrupt chunk fails the whole parse, but an incomplete final one only sets cutAt and keeps
// everything before it.
bool ParseRecording(const std::string& bytes, Recording& out, std::string& error) {
    Recording rec;
    long used = ParseHeader(bytes, rec.header, error);
    if (used < 0) return false;
    if (used == 0) {
        error = "recording truncated: the header is incomplete";
        return false;
    }
    size_t at = static_cast<size_t>(used);
    ChunkCheck check;
    while (at < bytes.size()) {
        std::string body;
        long n = ParseChunk(bytes, at, body, error);
        if (n < 0) return false;
        if (n == 0) {
            rec.cutAt = static_cast<long long>(at);
            break;
        }
        if (!check.Check(body, static_cast<long long>(at), error)) return false;
        // Ops never span chunks, so the joined bodies decode as one stream.
        rec.body += body;
        at += static_cast<size_t>(n);
    }
    rec.answers = check.Answers();
    rec.ended = check.Ended();
    out = std::move(rec);
    return true;
}

// ---- Encoder ----

void Encoder::Remember(const Answer& a) { PushHistory(history_, a); }

// Picks the shortest form; e.g. an unmoved mouse with no buttons is one byte, and dx = -3, dy = 2
// with no buttons is two bytes.
void Encoder::Literal(const Answer& a) {
    switch (a.kind) {
        case AnswerKind::KeyNone: out_ += static_cast<char>(OpKeyNone); break;
        case AnswerKind::KeyYes: out_ += static_cast<char>(OpKeyYes); break;
        case AnswerKind::Key:
            // A key whose two flag bytes are zero fits the 16-bit form.
            if (a.value <= 0xFFFF) {
                out_ += static_cast<char>(OpKeyPlain);
                Put16(out_, static_cast<uint16_t>(a.value));
            } else {
                out_ += static_cast<char>(OpKey);
                Put32(out_, a.value);
            }
            break;
        case AnswerKind::Mouse:
            if (a.dx == 0 && a.dy == 0 && a.value == 0) {
                out_ += static_cast<char>(OpMouseStill);
            } else if (a.dx == 0 && a.dy == 0) {
                out_ += static_cast<char>(OpMouseButtons);
                out_ += static_cast<char>(a.value);
            } else if (a.value == 0 && a.dx >= -8 && a.dx <= 7 && a.dy >= -8 && a.dy <= 7) {
                out_ += static_cast<char>(OpMouseStep);
                out_ += static_cast<char>((a.dx + 8) << 4 | (a.dy + 8));
            } else {
                out_ += static_cast<char>(OpMouse);
                PutVarint(out_, ZigZag(a.dx));
                PutVarint(out_, ZigZag(a.dy));
                out_ += static_cast<char>(a.value);
            }
            break;
        case AnswerKind::Now:
            out_ += static_cast<char>(OpNow);
            PutVarint(out_, a.value);
            break;
        case AnswerKind::Break:
            out_ += static_cast<char>(OpBreak);
            PutVarint(out_, a.value);
            break;
        case AnswerKind::Save:
            out_ += static_cast<char>(OpSave);
            out_ += static_cast<char>(a.value ? 1 : 0);
            break;
        case AnswerKind::Round:
            out_ += static_cast<char>(OpRound);
            Put32(out_, a.value);
            break;
        case AnswerKind::End:
            out_ += static_cast<char>(OpEnd);
            // One byte, matching the U8 that ParseOp reads.
            out_ += static_cast<char>(a.dx);
            PutVarint(out_, static_cast<uint32_t>(a.dy));
            Put32(out_, a.value);
            break;
        case AnswerKind::Config: break;  // AddConfig writes it
    }
}

// Writes the pending run of copies. writtenDistance_ records the distance a decoder will hold as
// its last repeat, which OpRepeatStep depends on.
void Encoder::EndRepeat() {
    if (repeatPending_ > 0) writtenDistance_ = repeatDistance_;
    // Short form fits distance ≤ 8 and count ≤ 16 in one byte, e.g. distance 3 and 4 pending give
    // 0x80 | 2 << 4 | 3 = 0xA3.
    if (repeatPending_ > 0 && repeatDistance_ <= 8 && repeatPending_ <= 16) {
        out_ += static_cast<char>(OpRepeatShort | (repeatDistance_ - 1) << 4 | (repeatPending_ - 1));
    } else if (repeatPending_ >= 3) {
        out_ += static_cast<char>(OpRepeat);
        PutVarint(out_, repeatDistance_);
        PutVarint(out_, repeatPending_);
    } else {
        // One or two copies at a distance over 8 come out as literals, taken from the end of
        // history, where they were just remembered.
        writtenDistance_ = 0;  // no repeat was written after all
        // Too short to be worth a repeat: the symbols themselves.
        for (uint32_t i = repeatPending_; i > 0; --i) Literal(history_[history_.size() - i]);
    }
    repeatPending_ = 0;
    repeatDistance_ = 0;
}

// Writes the pending copies but keeps the distance, so answers that go on matching start a new
// run. Take does not include pending copies unless Flush ran first.
void Encoder::Flush() {
    if (repeatDistance_ == 0 || repeatPending_ == 0) return;
    const uint32_t distance = repeatDistance_;
    EndRepeat();
    repeatDistance_ = distance;  // the pattern may well go on
}

void Encoder::Add(const Answer& a) {
    ++answers_;
    const Answer plain = Unmoved(a);
    // For every distance, how many answers in a row matched the one that far back.
    const size_t n = history_.size();
    // matchRun_ is indexed 1..kMaxDistance; compared against the unmoved form, as history holds.
    for (uint32_t d = 1; d <= kMaxDistance; ++d)
        matchRun_[d] = (d <= n && plain == history_[n - d]) ? matchRun_[d] + 1 : 0;
    // While a repeat runs, a matching answer only raises repeatPending_; nothing is written until
    // the run breaks or a move interrupts it.
    if (repeatDistance_) {
        if (plain == history_[n - repeatDistance_]) {
            // OpRepeatStep requires 1..64 pending copies, this distance equal to the last written
            // one (the decoder takes its distance from there), no buttons, and a move that fits a
            // step byte.
            if (Moved(a)) {
                // The pattern goes on around the move.
                if (repeatPending_ >= 1 && repeatPending_ <= 64 && repeatDistance_ == writtenDistance_ &&
                    a.value == 0 && a.dx >= -8 && a.dx <= 7 && a.dy >= -8 && a.dy <= 7) {
                    out_ += static_cast<char>(OpRepeatStep | (repeatPending_ - 1));
                    out_ += static_cast<char>((a.dx + 8) << 4 | (a.dy + 8));
                    // The step op holds the move, so the repeat stays active with nothing pending
                    // and writtenDistance_ unchanged.
                    repeatPending_ = 0;
                } else {
                    Flush();
                    Literal(a);
                }
            } else {
                ++repeatPending_;
            }
            Remember(plain);
            return;
        }
        // A mismatch closes the run; the answer then goes out as a literal and a new distance is
        // looked for.
        EndRepeat();
    }
    Literal(a);
    Remember(plain);
    // A whole pattern has come twice: count on with the distance that has
    // matched longest.
    uint32_t best = 0;
    // A distance qualifies only once its run reaches d, a whole period seen twice; e.g. A B A B
    // gives matchRun_[2] = 2. On ties the smaller distance wins, because the test is strict.
    for (uint32_t d = 1; d <= kMaxDistance; ++d)
        if (matchRun_[d] >= d && (best == 0 || matchRun_[d] > matchRun_[best])) best = d;
    if (best) {
        repeatDistance_ = best;
        repeatPending_ = 0;
    }
}

// A settings read is always literal: any pending repeat ends, and zeroing the runs keeps a new
// repeat from being chosen that spans it.
void Encoder::AddConfig(int size, const uint8_t* bytes) {
    ++answers_;
    if (repeatDistance_) EndRepeat();
    out_ += static_cast<char>(OpConfig);
    if (size < 0) {
        PutVarint(out_, 0);
    } else {
        PutVarint(out_, static_cast<uint64_t>(size) + 1);
        out_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    }
    // A value no other answer has, so no repeat spans it.
    Answer a;
    a.kind = AnswerKind::Config;
    // The running answer count, which no other settings read shares; the decoder computes the same
    // number as answers_ + 1.
    a.value = static_cast<uint32_t>(answers_);
    Remember(a);
    std::memset(matchRun_, 0, sizeof matchRun_);
}

std::string Encoder::Take() {
    std::string s;
    s.swap(out_);
    return s;
}

// ---- Decoder ----

void Decoder::Remember(const Answer& a) { PushHistory(history_, a); }

// Gives one answer per call: pending repeat copies first, then a pending step, then a freshly
// parsed op. NeedMore means more bytes must be appended to in_.
Decoder::Result Decoder::Next(Answer& a, std::string& error) {
    if (repeatLeft_ > 0) {
        // Each copy is pushed back into history, so the next copy at the same distance reads one
        // entry further on.
        a = history_[history_.size() - repeatDistance_];
        if (a.kind == AnswerKind::Config) {
            error = "a repeat copies the settings file";
            return Result::Bad;
        }
        --repeatLeft_;
        Remember(a);
        ++answers_;
        return Result::Answer;
    }
    // The step is remembered unmoved, just as the encoder remembered it.
    if (stepPending_) {
        stepPending_ = false;
        a = step_;
        Remember(Unmoved(a));
        ++answers_;
        return Result::Answer;
    }
    // Drops consumed input after 1 MiB, so the buffer does not grow with the whole recording.
    if (pos_ > (1u << 20)) {
        in_.erase(0, pos_);
        pos_ = 0;
    }
    Parsed p;
    ParseResult r = ParseOp(in_, pos_, p, error);
    if (r == ParseResult::NeedMore) return Result::NeedMore;
    if (r == ParseResult::Bad) return Result::Bad;
    if (p.what == Parsed::RepeatStep) {
        p.distance = repeatDistance_;
        stepPending_ = true;
        step_ = p.answer;
    }
    if (p.what == Parsed::Repeat || p.what == Parsed::RepeatStep) {
        if (p.distance == 0 || p.distance > history_.size()) {
            error = "a repeat reaches before the start";
            return Result::Bad;
        }
        repeatDistance_ = p.distance;
        repeatLeft_ = p.count;
        // Every repeat form has a count of at least 1, so this call returns through the copy
        // branch.
        return Next(a, error);
    }
    a = p.answer;
    if (p.what == Parsed::Config) {
        // The caller sees settings reads numbered 0, 1, 2 in order, with the bytes in config_.
        a.value = configs_;
        configIndex_ = configs_++;
        config_ = std::move(p.config);
        configPresent_ = p.configPresent;
        Answer unique = a;
        unique.value = static_cast<uint32_t>(answers_ + 1);  // as the encoder remembers it
        Remember(unique);
    } else {
        Remember(Unmoved(a));
    }
    ++answers_;
    return Result::Answer;
}

}  // namespace replay
