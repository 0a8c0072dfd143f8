// What the relay's tests share: a relay process on 127.0.0.1 whose log
// they read, and a raw WebSocket connection that can send what no
// well-behaved library would.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay/client.h"

// Passed to posix_spawn so the child inherits this process's environment, including any variable a
// test sets before starting it.
extern char** environ;

namespace relaytest {

using Clock = std::chrono::steady_clock;

// A gorvanta-relay (or any program) run as a child, its standard error read
// line by line.
class Process {
public:
    Process() = default;
    // Kills the child before joining the reader: the reader only stops at end of stream on the
    // pipe, which the child's exit brings, so joining first could block for as long as the child
    // runs.
    ~Process() {
        Kill(SIGKILL);
        if (reader_.joinable()) reader_.join();
    }
    // Not copyable: the reader thread holds this object's address, and a copy would share the pid.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Spawns argv[0] as a path (posix_spawn, not posix_spawnp, so PATH is not searched), with its
    // standard error on a pipe that a reader thread drains. Standard input and output are
    // inherited. Returns false when the pipe or the spawn fails; the reader_ it assigns must not
    // already hold a thread.
    bool Start(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's fd 2 becomes the pipe's write end; the read end is closed in the child so it
        // is not held open there.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        // posix_spawn takes char* const[]; the strings in argv outlive the call, so pointing into
        // them is enough.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int r = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end at once: while it stayed open, read() in the reader would
        // never see end of stream after the child exits.
        close(fds[1]);
        if (r != 0) {
            close(fds[0]);
            // Kill and Wait do nothing for pid -1.
            pid_ = -1;
            return false;
        }
        reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
        return true;
    }

    // Waits (at most timeoutMs) for a line holding text; returns it, or "".
    std::string WaitForLine(const std::string& text, int timeoutMs = 5000) {
        // Rescans every line on each wake, so a match logged before the call is returned at once,
        // and the first match in log order wins. The predicate also stops on ended_, so a child
        // whose output ended returns "" early when nothing matched.
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& l : lines_)
                if (l.find(text) != std::string::npos) {
                    found = l;
                    return true;
                }
            return ended_;
        });
        return found;
    }
    // Counts lines containing text, so a line is counted once however often text occurs in it; an
    // unterminated last piece counts only after the reader ends.
    size_t CountLines(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1u : 0u;
        return n;
    }
    // Returns a copy made under the lock, so the caller can iterate while the reader keeps
    // appending.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Every byte read so far, including a last piece without a newline and the newlines that
    // lines_ drops.
    std::string Raw() {
        std::lock_guard<std::mutex> lock(mutex_);
        return raw_;
    }

    // Once Wait has reaped the child, pid_ is -1, so a pid the system may have reused is not
    // signalled.
    void Kill(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    // Waits for the child's end; its exit status, or -1.
    int Wait(int timeoutMs = 5000) {
        // After a reap or a failed Start this returns the saved status, so Wait can be called
        // again.
        if (pid_ <= 0) return status_;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int st = 0;
            // Polls with WNOHANG every 10 ms instead of blocking, so the timeout holds; returning
            // -1 on timeout leaves pid_ set, so a later Wait or the destructor's kill still
            // reaches the child.
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // The exit code for a normal exit, else 128 plus the signal number: a child ended
                // by SIGKILL (9) gives 137.
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                // Joining here means every line is in lines_ before the status is returned.
                if (reader_.joinable()) reader_.join();
                return status_;
            }
            if (Clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pid_t Pid() const { return pid_; }

private:
    // Appends each chunk to raw_ and splits complete lines into lines_, keeping the unfinished
    // tail in partial across reads. A line split over two reads, such as "listen" then "ing on
    // ...\n", becomes one entry. Waiters are woken after every chunk.
    void Read(int fd) {
        char buffer[4096];
        std::string partial;
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of stream or a read error both end the reader.
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(mutex_);
            raw_.append(buffer, static_cast<size_t>(n));
            partial.append(buffer, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
            changed_.notify_all();
        }
        close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        // A last piece without a newline still becomes a line; ended_ then lets WaitForLine give
        // up without waiting out its timeout.
        if (!partial.empty()) lines_.push_back(partial);
        ended_ = true;
        changed_.notify_all();
    }

    // -1 before Start, after a failed Start and after Wait reaped the child.
    pid_t pid_ = -1;
    // The last reaped status; -1 until then.
    int status_ = -1;
    std::thread reader_;
    // Guards lines_, raw_ and ended_, which the reader thread writes and the test's thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string raw_;
    bool ended_ = false;
};

// A relay on 127.0.0.1, any free port.
class Relay : public Process {
public:
    // False when it did not start and say where it listens.
    bool Launch(const std::vector<std::string>& extra = {}) {
        // Port 0 lets the relay pick a free port; the actual port is read back from its log.
        std::vector<std::string> argv = {GORVANTA_RELAY, "--port", "0", "--bind", "127.0.0.1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!Start(argv)) return false;
        const std::string line = WaitForLine("listening on 127.0.0.1:");
        const size_t colon = line.rfind(':');
        // The line is empty when 5 s passed or the relay's output ended first.
        if (line.empty() || colon == std::string::npos) return false;
        port_ = std::atoi(line.c_str() + colon + 1);
        // atoi yields 0 when no digits follow the colon, which counts as a failed launch.
        return port_ > 0;
    }
    int Port() const { return port_; }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
};

// Waits for the client's next event of kind; false (with what came instead
// in `got`) otherwise.
inline bool Expect(relay::Client& c, relay::Event::Kind kind, relay::Event& got, int timeoutMs = 5000) {
    // Only the first event is taken: an event of another kind returns false and stays in got. On a
    // timeout, got is replaced by an empty event whose reason says so, giving a failure message
    // something to print.
    for (;;) {
        if (!c.Wait(got, timeoutMs)) {
            got = relay::Event();
            got.reason = "(nothing came)";
            return false;
        }
        return got.kind == kind;
    }
}

// A file for a child's output, removed at the end.
struct TempFile {
    TempFile() {
        char templ[] = "/tmp/gorvanta-relay-test-XXXXXX";
        // mkstemp replaces the Xs to make a unique name and creates the file; the descriptor is
        // closed at once because only the path is handed on.
        const int fd = mkstemp(templ);
        if (fd >= 0) close(fd);
        path = templ;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string Read() const {
        std::string s;
        FILE* f = std::fopen(path.c_str(), "rb");
        // An unreadable or missing file reads as "".
        if (!f) return s;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        std::fclose(f);
        return s;
    }
    std::string path;
};

// A TCP connection to 127.0.0.1 that speaks WebSocket by hand.
class RawSocket {
public:
    ~RawSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool Connect(int port) {
        // fd_ keeps the socket even when connect fails, so the destructor still closes it.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Sends an upgrade request; the response's status line ("HTTP/1.1 101
    // Switching Protocols"), or "" when the connection closed first.
    std::string Upgrade(int port, const std::string& path, const std::string& protocol) {
        if (!Connect(port)) return "";
        // The key is a fixed value, and the reply's accept header is not checked; only the status
        // line is returned.
        std::string req = "GET " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
        // An empty protocol sends no subprotocol header at all.
        if (!protocol.empty()) req += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
        req += "\r\n";
        if (!SendRaw(req)) return "";
        std::string response;
        // Reads one byte at a time up to the blank line, so no byte of a frame sent right behind
        // the response is taken into it. Each byte may wait up to 5 s.
        while (response.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (!ReadExact(&c, 1, 5000)) return "";
            response.push_back(c);
        }
        return response.substr(0, response.find("\r\n"));
    }
    bool SendRaw(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            // Loops over partial sends. MSG_NOSIGNAL turns a send to a closed peer into an error
            // instead of a SIGPIPE that would kill the test.
            const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // A client's frame: FIN set, masked (unless told not to).
    static std::string Frame(uint8_t opcode, const std::string& payload, bool masked = true, bool fin = true) {
        // The second byte holds the mask bit and a length code: a length under 126 directly, 126
        // followed by 16 bits, or 127 followed by 64 bits, all big-endian. For example, a masked
        // 300-byte payload gives 0xFE, then 0x01 0x2C.
        std::string f;
        f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
        const uint8_t maskBit = masked ? 0x80 : 0;
        if (payload.size() < 126) {
            f.push_back(static_cast<char>(maskBit | payload.size()));
        } else if (payload.size() < 65536) {
            f.push_back(static_cast<char>(maskBit | 126));
            f.push_back(static_cast<char>(payload.size() >> 8));
            f.push_back(static_cast<char>(payload.size() & 0xff));
        } else {
            f.push_back(static_cast<char>(maskBit | 127));
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((uint64_t{payload.size()} >> (8 * i)) & 0xff));
        }
        // A fixed masking key makes every frame reproducible; payload byte i is XOR-ed with mask[i
        // % 4].
        const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
        if (masked) f.append(reinterpret_cast<const char*>(mask), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            f.push_back(masked ? static_cast<char>(payload[i] ^ static_cast<char>(mask[i % 4])) : payload[i]);
        return f;
    }
    // The header of a binary frame that announces `length` bytes, masked.
    static std::string HugeHeader(uint64_t length) {
        // Only the header and the masking key, with no payload: the peer reads a length of
        // `length` and then whatever the test sends next. 0x82 is FIN plus binary, and 127 selects
        // the 64-bit length.
        std::string f;
        f.push_back(static_cast<char>(0x82));
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
        f.append("\x01\x02\x03\x04", 4);
        return f;
    }

    // Reads frames until a close frame (true, with its status) or the
    // connection's end (true, status 0); false when neither came in time.
    bool WaitClosed(int& status, int timeoutMs = 5000) {
        // Frames other than close are read in full and dropped.
        status = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            uint8_t head[2];
            // The time left is recomputed before each frame, and the reads of that frame may each
            // wait up to it.
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) return false;
            // A failed read returns eof_: true when the peer closed the connection (status stays
            // 0), false when time ran out.
            if (!ReadExact(reinterpret_cast<char*>(head), 2, left)) return eof_;
            uint64_t len = head[1] & 0x7f;
            if (len == 126 || len == 127) {
                const int n = len == 126 ? 2 : 8;
                uint8_t ext[8];
                if (!ReadExact(reinterpret_cast<char*>(ext), static_cast<size_t>(n), left)) return eof_;
                len = 0;
                // Big-endian: 126 followed by 0x01 0x00 gives a length of 256.
                for (int i = 0; i < n; ++i) len = len << 8 | ext[i];
            }
            std::string payload(static_cast<size_t>(len), '\0');
            if (len > 0 && !ReadExact(&payload[0], payload.size(), left)) return eof_;
            // Opcode 8 is close; its first two payload bytes give the status, so 0x03 0xE8 yields
            // 1000. A close frame with no payload leaves status 0.
            if ((head[0] & 0x0f) == 0x8) {
                if (payload.size() >= 2)
                    status = static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1]);
                return true;
            }
        }
    }

private:
    // Each poll may wait up to timeoutMs for the next chunk, not for all n bytes together. A poll
    // timeout returns false with eof_ unchanged; recv returning 0 or an error sets eof_.
    bool ReadExact(char* out, size_t n, int timeoutMs) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return false;
            const ssize_t r = recv(fd_, out + got, n - got, 0);
            if (r <= 0) {
                eof_ = true;
                return false;
            }
            got += static_cast<size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
    // Once set, it stays true for the rest of the socket's life.
    bool eof_ = false;
};

}  // namespace relaytest
