/*
 * Reads a whole input into a string, either standard input for "-" or a named regular file, with a
 * byte limit and a text reason on failure. ReadInput opens and checks the named file, and ReadAll
 * loops on read until end of input.
 */
#include "launch/read_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launch {

namespace {

// The whole of what fd gives, up to max bytes.
bool ReadAll(int fd, size_t max, std::string& bytes, std::string& why) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        // The limit is checked before appending, so bytes never pass max: with max 100, 90 held
        // and 20 more read, the read fails and 90 bytes stay.
        if (bytes.size() + static_cast<size_t>(n) > max) {
            why = "more than " + std::to_string(max) + " bytes";
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

bool ReadInput(const std::string& path, size_t max, std::string& bytes, std::string& why) {
    bytes.clear();
    if (path == "-") return ReadAll(0, max, bytes, why);
    // O_NONBLOCK keeps opening a FIFO without a writer from hanging; such a path is then refused
    // as not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ok = false;
    } else {
        ok = ReadAll(fd, max, bytes, why);
    }
    close(fd);
    return ok;
}

}  // namespace launch
