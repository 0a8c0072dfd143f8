// A recording read from its file as it plays, a chunk at a time: memory
// stays the same whatever the file's size.
#pragma once

#include <string>

#include "replay/codec.h"

namespace replay {

class RecordingFile {
public:
    RecordingFile() = default;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile();

    // Opens a regular file (a FIFO, a device or a directory is refused,
    // never waited on) and checks it whole as ParseRecording does, without
    // keeping it. False with one line: why it cannot be read, or what is
    // wrong with it.
    bool Open(const std::string& path, std::string& error);

    // Header, answers, ended and cutAt; its body stays empty.
    const Recording& Info() const { return info_; }

    // Gives the decoder the next chunk; false when none is left (the end,
    // or the place the file was cut). A Player's source of more answers.
    bool FeedNext(Decoder& decoder);

private:
    // Makes at least n bytes wait in the buffer from pos_; false at the
    // file's end (or an error, in error_).
    bool Have(size_t n);
    // The next chunk's body: 1, 0 when the file ends (incomplete or at its
    // end), -1 bad (error set).
    int NextChunk(std::string& body, std::string& error);
    void Rewind(long long offset);

    int fd_ = -1;
    Recording info_;
    std::string buffer_;
    std::string body_;         // the latest chunk's, its room used again
    size_t pos_ = 0;           // in buffer_
    long long bufferAt_ = 0;   // the file's byte at buffer_[0]
    long long bodyStart_ = 0;  // the first chunk's byte
    long long end_ = 0;        // the end of the last whole chunk
    bool eof_ = false;
    std::string readError_;
};

}  // namespace replay
