#include "host/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace host {

namespace {

// A save writes NAME.tmp.XXXXXX (six letters or digits, mkstemp's) beside
// the file, then renames it over the file.
constexpr char kTempInfix[] = ".tmp.";
constexpr size_t kTempRandom = 6;
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file a save replaces: the path itself or, when it is a symbolic link,
// the end of its chain of links (which need not exist yet). False for a
// loop or a link that cannot be read.
bool FollowLinks(const std::string& path, std::string& target) {
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        const std::string to(link.data(), static_cast<size_t>(n));
        at = to[0] == '/' ? to : DirectoryOf(at) + "/" + to;
    }
    return false;
}

bool IsTempName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Temporary files of saves that were killed before their rename. A save in
// progress (this game's or another's in the same directory) holds a lock on
// its temporary file; a killed one's lock went with its process.
void RemoveLeftovers(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = name + kTempInfix;
    while (const dirent* e = readdir(d)) {
        if (!IsTempName(e->d_name, prefix)) continue;
        const std::string path = dir + "/" + e->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // a symbolic link or anything else not ours
        struct stat opened {
        }, named{};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
            unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A fresh temporary file beside target, created (never opened: O_EXCL) and
// locked by this save. -1 when none can be made.
int CreateTemp(const std::string& target, std::string& tempPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = target + kTempInfix + std::string(kTempRandom, 'X');
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Another save may have taken the new file for a leftover before the
        // lock was ours: then make another.
        struct stat opened {
        }, named{};
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 && lstat(buffer.data(), &named) == 0 &&
            SameFile(opened, named)) {
            tempPath = buffer.data();
            return fd;
        }
        close(fd);
    }
    return -1;
}

// The process's file-creation mask, as the kernel reports it. umask() could
// only read it by setting it for a moment, for every thread of the process.
// Unknown (no /proc), a new file stays private to its owner.
mode_t CreationMask() {
    mode_t mask = 077;
    // Read with plain calls: no stream library for a few lines of text.
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return mask;
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 6, "Umask:") != 0) continue;
        char* stop = nullptr;
        const unsigned long value = std::strtoul(line.c_str() + 6, &stop, 8);
        if (stop != line.c_str() + 6 && value <= 0777) mask = static_cast<mode_t>(value);
        break;
    }
    return mask;
}

void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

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
    // A symbolic link stays; the file it leads to is replaced, beside itself.
    std::string target;
    if (!FollowLinks(path, target)) return false;
    struct stat old {};
    const bool replacing = lstat(target.c_str(), &old) == 0;
    if (replacing) {
        // A directory, a FIFO or a device is not ours to replace.
        if (!S_ISREG(old.st_mode)) return false;
        // Truncating a file this user may not write fails; a rename over it
        // must not succeed where that did.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    }
    const std::string dir = DirectoryOf(target);
    RemoveLeftovers(dir, NameOf(target));

    std::string temp;
    const int fd = CreateTemp(target, temp);
    if (fd < 0) return false;
    // The new file takes the old one's permissions, or those a new file gets.
    const mode_t mode = replacing ? (old.st_mode & 07777) : (0666 & ~CreationMask());
    bool ok = fchmod(fd, mode) == 0;
    ok = ok && WriteAll(fd, bytes, static_cast<size_t>(size));
    // On the disk before it takes the old file's place, and the new name on
    // the disk after.
    ok = ok && fsync(fd) == 0;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (ok)
        SyncDirectory(dir);
    else
        unlink(temp.c_str());
    close(fd);
    return ok;
}

}  // namespace host
