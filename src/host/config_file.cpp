#include "host/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/safe_file.h"

namespace host {

int ReadConfigFile(const char* path, uint8_t* bytes, int max) {
    // Only a regular file holds settings: a FIFO or a device would block or
    // never end, so it counts as no file. Opening does not block either.
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int total = 0;
    while (total < max) {
        const ssize_t n = read(fd, bytes + total, static_cast<size_t>(max - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    close(fd);
    return total;
}

bool WriteConfigFile(const char* path, const uint8_t* bytes, int size) {
    if (size < 0) return false;
    std::string why;
    return WriteFileWhole(path, bytes, static_cast<size_t>(size), why);
}

}  // namespace host
