// Records every answer the machine gives the game, as it is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "host/answers.h"
#include "replay/codec.h"

namespace replay {

// Where the bytes of a recording go: a file, a network connection.
class Sink {
public:
    virtual ~Sink() = default;
    // Bytes for good, after those before.
    virtual void Write(const std::string& bytes) = 0;
    // Bytes for now, after those written for good: the next Write or
    // WriteTail takes their place, and a sink that is closed drops them.
    virtual void WriteTail(const std::string&) {}
    virtual void Close() {}
};

// A recording's file, created at the first write as host/safe_file.h creates
// every file: under path (replacing it, through a link as every written
// file), or under the first free name in a folder. Its bytes grow as they
// come; a tail is written at the end and cut off again, so that a program
// killed at any moment leaves a file that plays up to its last write. A
// file that cannot be written costs one line on standard error and nothing
// else: the game goes on; a file that got nothing but its header goes.
class FileSink : public Sink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {}
    FileSink(std::string dir, std::function<std::string(int)> names) : dir_(std::move(dir)), names_(std::move(names)) {}
    ~FileSink() override { FileSink::Close(); }
    void Write(const std::string& bytes) override;
    void WriteTail(const std::string& bytes) override;
    void Close() override;
    bool Failed() const { return failed_; }
    // The file's path, once it is made.
    const std::string& Path() const { return path_; }

private:
    bool Put(const std::string& bytes);
    void Fail(const char* what, const std::string& why);
    std::string path_, dir_;
    std::function<std::string(int)> names_;
    int fd_ = -1;
    long long committed_ = 0;  // the end of the bytes written for good
    long long end_ = 0;        // the end of the tail
    bool answered_ = false;    // more than the header is in the file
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

    // What a flush now would send goes to the sink as its tail, at most
    // this often in real time (milliseconds; 0: never): a program killed at
    // any moment loses no more than the last few seconds. A tail changes
    // none of the bytes the game's own time decides.
    int tailEveryMs = 2000;
    // The real clock in milliseconds (tests give their own).
    std::function<int64_t()> realMs;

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
    // A tail is due: the answers since the last flush go out as one.
    void KeepTail();
    int64_t RealMs() const;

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
    bool unsaved_ = false;  // answers since the last flush or tail
    int64_t lastSavedMs_ = 0;
};

}  // namespace replay
