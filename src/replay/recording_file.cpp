/*
 * Reads a recording from a regular file in chunks through a read buffer whose first byte sits at
 * file offset bufferAt_. Open parses the header, walks every chunk once with ChunkCheck to fill
 * Info and to find end_, the end of the last whole chunk, then rewinds to the first chunk.
 * FeedNext then hands chunks one at a time to a Decoder until it reaches end_. Have, NextChunk and
 * Rewind share buffer_, pos_, bufferAt_ and eof_, and Have drops the bytes already used before
 * reading more, so memory follows the largest chunk rather than the file.
 */
#include "replay/recording_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/safe_file.h"

namespace replay {

namespace {
constexpr size_t kReadSize = 1u << 16;
}  // namespace

RecordingFile::~RecordingFile() {
    if (fd_ >= 0) close(fd_);
}

// Loops until n bytes follow pos_ or the file ends. A read interrupted by EINTR is retried, and
// any other error is kept in readError_. An error and a zero-byte read both set eof_.
bool RecordingFile::Have(size_t n) {
    while (buffer_.size() - pos_ < n && !eof_) {
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            bufferAt_ += static_cast<long long>(pos_);
            pos_ = 0;
        }
        // Asks for the missing bytes or kReadSize (65536), whichever is more: with 100 bytes held
        // and n 70000 it reads 69900.
        const size_t want = n - buffer_.size() > kReadSize ? n - buffer_.size() : kReadSize;
        const size_t had = buffer_.size();
        buffer_.resize(had + want);
        const ssize_t got = read(fd_, &buffer_[had], want);
        if (got < 0 && errno == EINTR) {
            buffer_.resize(had);
            continue;
        }
        if (got < 0) readError_ = std::strerror(errno);
        buffer_.resize(had + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0) eof_ = true;
    }
    return buffer_.size() - pos_ >= n;
}

int RecordingFile::NextChunk(std::string& body, std::string& error) {
    // The length is a varint of at most ten bytes, then four of checksum.
    Have(14);
    const std::string head = buffer_.substr(pos_, 14);
    uint64_t size = 0;
    size_t used = 0;
    for (; used < head.size() && used < 10; ++used) {
        size |= static_cast<uint64_t>(static_cast<uint8_t>(head[used]) & 0x7F) << (7 * used);
        if (!(static_cast<uint8_t>(head[used]) & 0x80)) break;
    }
    if (used >= head.size()) return 0;  // the file ends in the length
    const long long at = bufferAt_ + static_cast<long long>(pos_);
    if (used >= 10 || size == 0 || size > kMaxChunk) {
        error = "recording corrupted: chunk at byte " + std::to_string(at);
        return -1;
    }
    // used is the index of the varint's last byte, hence the + 1. The bytes 0xAC 0x02 give size 44
    // + (2 << 7) = 300 with used 1, so the chunk spans 1 + 1 + 4 + 300 = 306 bytes.
    const size_t whole = used + 1 + 4 + static_cast<size_t>(size);
    if (!Have(whole)) return 0;
    const long n = ParseChunk(buffer_, pos_, body, error);
    if (n < 0) {
        error = "recording corrupted: checksum of the chunk at byte " + std::to_string(at);
        return -1;
    }
    pos_ += whole;
    return 1;
}

void RecordingFile::Rewind(long long offset) {
    lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    buffer_.clear();
    pos_ = 0;
    bufferAt_ = offset;
    eof_ = false;
}

bool RecordingFile::Open(const std::string& path, std::string& error) {
    std::string why;
    fd_ = host::OpenRegularFile(path, why);
    if (fd_ < 0) {
        error = "cannot read recording " + path + ": " + why;
        return false;
    }
    // The header: at most 8 + 2 + 2 + 4 + 8 + 1 + 4 + 2 + 255 + 4 bytes.
    Have(512);
    long used = ParseHeader(buffer_, info_.header, error);
    if (used == 0) error = "recording truncated: the header is incomplete";
    if (used <= 0) {
        error = path + ": " + error;
        return false;
    }
    pos_ = static_cast<size_t>(used);
    bodyStart_ = used;
    ChunkCheck check;
    for (;;) {
        const long long at = bufferAt_ + static_cast<long long>(pos_);
        const int r = NextChunk(body_, error);
        if (r < 0 || (r > 0 && !check.Check(body_, at, error))) {
            error = path + ": " + error;
            return false;
        }
        if (r == 0) {
            if (!readError_.empty()) {
                error = "cannot read recording " + path + ": " + readError_;
                return false;
            }
            // Bytes left after the last whole chunk mark where the file was cut; a clean end
            // leaves none.
            if (Have(1)) info_.cutAt = at;
            end_ = at;
            break;
        }
    }
    info_.answers = check.Answers();
    info_.ended = check.Ended();
    Rewind(bodyStart_);
    return true;
}

bool RecordingFile::FeedNext(Decoder& decoder) {
    if (fd_ < 0 || bufferAt_ + static_cast<long long>(pos_) >= end_) return false;
    std::string error;
    // The file changed under the playback: it ends here.
    if (NextChunk(body_, error) != 1) return false;
    decoder.Feed(body_);
    return true;
}

}  // namespace replay
