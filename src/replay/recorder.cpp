#include "replay/recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/safe_file.h"
#include "replay/checksum.h"

namespace replay {

namespace {
// Now, or SOURCE_DATE_EPOCH where it is set, so that a recording made again
// from its script comes out byte for byte the same.
int64_t RecordingTime() {
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(fixed, &end, 10);
        if (end != fixed && *end == '\0' && v >= 0) return static_cast<int64_t>(v);
    }
    return static_cast<int64_t>(std::time(nullptr));
}

// The game's time a wait for the retrace stands for, in microseconds.
constexpr uint64_t kRetraceUs = static_cast<uint64_t>(1e6 / host::kRetraceHz);

}  // namespace

void FileSink::Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "gorvanta: cannot %s the recording %s: %s; the game goes on unrecorded\n", what,
                 path_.empty() ? (dir_ + "/").c_str() : path_.c_str(), why.c_str());
    failed_ = true;
    if (fd_ < 0) return;
    // A file with nothing but its header is no recording: it goes, if the
    // name still holds this file.
    struct stat opened {
    }, named{};
    if (!answered_ && fstat(fd_, &opened) == 0 && lstat(path_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}

bool FileSink::Put(const std::string& bytes) {
    // The tail is overwritten; when the new bytes are shorter it is cut off
    // first, so that the file never holds a piece of it after them.
    const long long size = static_cast<long long>(bytes.size());
    if (end_ > committed_ + size) {
        if (ftruncate(fd_, static_cast<off_t>(committed_)) != 0) return false;
        end_ = committed_;
    }
    return host::WriteAllAt(fd_, bytes.data(), bytes.size(), committed_);
}

void FileSink::Write(const std::string& bytes) {
    if (failed_) return;
    if (fd_ < 0) {
        std::string why, name;
        fd_ =
            names_ ? host::CreateNewFile(dir_, names_, bytes, name, why) : host::CreateFileToExtend(path_, bytes, why);
        if (fd_ < 0) return Fail("create", why);
        if (names_) path_ = dir_ + "/" + name;
        committed_ = end_ = static_cast<long long>(bytes.size());
        return;
    }
    if (!Put(bytes)) return Fail("write", std::strerror(errno));
    committed_ += static_cast<long long>(bytes.size());
    end_ = std::max(end_, committed_);
    answered_ = true;
}

void FileSink::WriteTail(const std::string& bytes) {
    if (failed_ || fd_ < 0) return;
    if (!Put(bytes)) return Fail("write", std::strerror(errno));
    end_ = std::max(end_, committed_ + static_cast<long long>(bytes.size()));
    answered_ = true;
}

void FileSink::Close() {
    if (fd_ < 0) return;
    // What the game's time decided stays, nothing after it.
    if ((end_ > committed_ && ftruncate(fd_, static_cast<off_t>(committed_)) != 0) || fsync(fd_) != 0)
        return Fail("write", std::strerror(errno));
    close(fd_);
    fd_ = -1;
}

void Recorder::Add(const Answer& a) {
    inAnswer_ = inCall_ = false;
    passes_ = 0;
    encoder_.Add(a);
    unsaved_ = true;
    KeepTail();
}

int64_t Recorder::RealMs() const {
    if (realMs) return realMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Recorder::KeepTail() {
    if (!unsaved_ || !headerSent_ || tailEveryMs <= 0) return;
    const int64_t now = RealMs();
    if (now - lastSavedMs_ < tailEveryMs) return;
    lastSavedMs_ = now;
    unsaved_ = false;
    // A copy of the encoder flushes; the encoder itself goes on as if
    // nothing had been written, and the game's time alone cuts its chunks.
    Encoder copy = encoder_;
    copy.Flush();
    const std::string body = copy.Take();
    if (!body.empty()) sink_.WriteTail(EncodeChunk(body));
}

host::TimeOfDay Recorder::Now(host::Host& h) {
    BeginAnswer();
    host::TimeOfDay t = h.DoNow();
    const uint32_t now = host::HundredthsOf(t) % host::kHundredthsPerDay;
    if (!header_.hasClock) {
        header_.hasClock = true;
        header_.clock[0] = t.hours;
        header_.clock[1] = t.minutes;
        header_.clock[2] = t.seconds;
        header_.clock[3] = t.hundredths;
    }
    Answer a;
    a.kind = AnswerKind::Now;
    a.value = (now + host::kHundredthsPerDay - lastNow_) % host::kHundredthsPerDay;
    lastNow_ = now;
    Add(a);
    return t;
}

bool Recorder::KeyWaiting(host::Host& h) {
    BeginAnswer();
    const bool waiting = MachineKeyWaiting(h);
    Answer a;
    a.kind = waiting ? AnswerKind::KeyYes : AnswerKind::KeyNone;
    Add(a);
    return waiting;
}

host::BiosKey Recorder::ReadKey(host::Host& h) {
    BeginAnswer();
    const host::BiosKey k = MachineReadKey(h);
    Answer a;
    a.kind = AnswerKind::Key;
    a.value = static_cast<uint32_t>(k.ascii) | static_cast<uint32_t>(k.scan) << 8 |
              static_cast<uint32_t>(k.flags17) << 16 | static_cast<uint32_t>(k.flags18) << 24;
    Add(a);
    return k;
}

void Recorder::PollMouse(host::Host& h) {
    BeginAnswer();
    MachinePollMouse(h);
    Answer a;
    a.kind = AnswerKind::Mouse;
    a.dx = h.mouse.x - lastX_;
    a.dy = h.mouse.y - lastY_;
    a.value = h.mouse.buttons;
    lastX_ = h.mouse.x;
    lastY_ = h.mouse.y;
    Add(a);
}

int Recorder::ReadConfig(host::Host& h, uint8_t* bytes, int max) {
    BeginAnswer();
    const int n = h.DoReadConfig(bytes, max);
    if (header_.configSize == -1 && n >= 0) {
        header_.configSize = static_cast<int16_t>(n);
        header_.config.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    inAnswer_ = inCall_ = false;
    passes_ = 0;
    encoder_.AddConfig(n, bytes);
    unsaved_ = true;
    KeepTail();
    return n;
}

bool Recorder::SaveConfig(host::Host& h, const uint8_t* bytes, int size) {
    BeginAnswer();
    const bool ok = h.DoSaveConfig(bytes, size);
    Answer a;
    a.kind = AnswerKind::Save;
    a.value = ok ? 1 : 0;
    Add(a);
    return ok;
}

void Recorder::Pass(host::Host& h, host::PassKind kind, uint16_t ms) {
    ++passes_;
    inAnswer_ = false;
    inCall_ = true;
    MachinePass(h, kind, ms);
    if (kind == host::PassKind::Wait) gameUsSinceFlush_ += static_cast<uint64_t>(ms) * 1000u;
    if (kind == host::PassKind::WaitRetrace) {
        gameUsSinceFlush_ += kRetraceUs;
        // The file is there from the start: the header goes out at the first
        // retrace once it is whole (the settings are read before the time).
        const bool headerWhole = !headerSent_ && header_.hasClock;
        if (headerWhole || gameUsSinceFlush_ >= static_cast<uint64_t>(std::max(flushEveryMs, 0)) * 1000u)
            FlushToSink(h);
    }
    KeepTail();
    inCall_ = false;
}

void Recorder::MachinePass(host::Host& h, host::PassKind kind, uint16_t ms) {
    switch (kind) {
        case host::PassKind::WaitRetrace: h.DoWaitRetrace(); break;
        case host::PassKind::Wait: h.DoWait(ms); break;
        case host::PassKind::FlushKeys: h.DoFlushKeys(); break;
        case host::PassKind::IdlePoint: h.DoIdlePoint(); break;
    }
}

void Recorder::Mark(host::Host& h, host::GameMark mark) {
    if (mark != host::GameMark::RoundStart) return;
    Answer a;
    a.kind = AnswerKind::Round;
    a.value = StateChecksum(h);
    Add(a);
    FlushToSink(h);
}

void Recorder::OnBreak(host::Host& h) {
    Answer a;
    a.kind = AnswerKind::Break;
    a.value = Position(passes_, inAnswer_);
    Add(a);
    FlushToSink(h);
}

void Recorder::OnExit(host::Host& h, int code) {
    if (ended_) return;
    ended_ = true;
    Answer a;
    a.kind = AnswerKind::End;
    a.dx = code & 0xFF;
    // Where the machine ended the program (a script run out, a time limit);
    // 0 when the game ended by itself and a playback gets there on its own.
    a.dy = inCall_ ? static_cast<int32_t>(Position(passes_, inAnswer_) + 1) : 0;
    a.value = StateChecksum(h);
    Add(a);
    FlushToSink(h);
    sink_.Close();
}

void Recorder::FlushToSink(const host::Host& h) {
    gameUsSinceFlush_ = 0;
    unsaved_ = false;
    lastSavedMs_ = RealMs();
    if (!headerSent_) {
        header_.heapSize = h.heapSize;
        header_.recordedAt = RecordingTime();
        sink_.Write(EncodeHeader(header_));
        headerSent_ = true;
    }
    encoder_.Flush();
    // Between two flushes a few seconds pass: far less than a chunk holds.
    const std::string body = encoder_.Take();
    if (!body.empty()) sink_.Write(EncodeChunk(body));
}

}  // namespace replay
