// Records every answer the machine gives the game, as it is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/answers.h"
#include "replay/codec.h"

namespace replay {

// Where the bytes of a recording go: a file, a network connection.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const std::string& bytes) = 0;
    virtual void Close() {}
};

// A file that is opened at the first write. A file that cannot be written
// costs one line on standard error and nothing else: the game goes on.
class FileSink : public Sink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {}
    ~FileSink() override { FileSink::Close(); }
    void Write(const std::string& bytes) override;
    void Close() override;
    bool Failed() const { return failed_; }

private:
    void Fail(const char* what);
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

class Recorder : public host::AnswerStream {
public:
    explicit Recorder(Sink& sink) : sink_(sink) {}

    // The answers so far go to the sink at the first retrace after the game
    // has read the time of day, at a retrace once this many milliseconds of
    // the game's time have passed since the last time, and at every round,
    // break and end. The game's time is what its waits ask
    // for (a retrace, Wait(ms)), not how long the machine took: a slow or
    // paused run cuts its chunks where a fast one does, so the same game
    // gives the same bytes. In a window the two go at the same pace. Every
    // chunk costs five bytes or more; ten seconds keeps an hour of play
    // within its size and loses at most that much of a game that is killed.
    int flushEveryMs = 10000;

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

    // Sends everything recorded so far.
    void FlushToSink(const host::Host& h);
    uint64_t Answers() const { return encoder_.Answers(); }
    // Passes (retraces, waits, idle points) since the last answer.
    uint32_t Passes() const { return passes_; }
    // The recording's header has gone out (chunks may follow at any time).
    bool HeaderSent() const { return headerSent_; }

protected:
    // An answer is about to be asked of the machine.
    void BeginAnswer() { inAnswer_ = inCall_ = true; }
    void Add(const Answer& a);

    // Where the answers come from: the machine's own by default. A network
    // game answers from another machine's input during that machine's turn;
    // what is recorded stays the same.
    virtual bool MachineKeyWaiting(host::Host& h) { return h.DoKeyWaiting(); }
    virtual host::BiosKey MachineReadKey(host::Host& h) { return h.DoReadKey(); }
    virtual void MachinePollMouse(host::Host& h) { h.DoPollMouse(); }
    virtual void MachinePass(host::Host& h, host::PassKind kind, uint16_t ms);

private:
    Sink& sink_;
    Encoder encoder_;
    Header header_;
    bool headerSent_ = false;
    uint32_t passes_ = 0;
    bool inAnswer_ = false;
    bool inCall_ = false;  // the machine is answering or waiting
    uint64_t gameUsSinceFlush_ = 0;
    uint32_t lastNow_ = 0;
    int16_t lastX_ = 0, lastY_ = 0;
    bool ended_ = false;
};

}  // namespace replay
