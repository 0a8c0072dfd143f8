#include "host/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace host {

namespace {

constexpr char kTempInfix[] = ".tmp.";
constexpr size_t kTempDigits = 16;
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

std::string Reason(int error) { return std::strerror(error); }

// What a name holds that is no regular file, as the reason to refuse it.
std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

// Removes a temporary file of a killed writer: a regular file of this
// user's that no writer holds a lock on.
void RemoveLeftover(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;  // a symbolic link or anything else not ours
    struct stat opened {
    }, named{};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
        unlink(path.c_str());
    close(fd);
}

// The file a write replaces: the path itself or, when it is a symbolic
// link, the end of its chain of links (which need not exist yet).
bool FollowLinks(const std::string& path, std::string& target, std::string& why) {
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            why = "its symbolic link cannot be read";
            return false;
        }
        const std::string to(link.data(), static_cast<size_t>(n));
        at = to[0] == '/' ? to : DirectoryOf(at) + "/" + to;
    }
    why = "its symbolic links go round in a loop";
    return false;
}

// A name of 16 hexadecimal digits no other writer can guess.
bool RandomSuffix(std::string& suffix) {
    uint8_t bytes[kTempDigits / 2];
    if (getentropy(bytes, sizeof bytes) != 0) return false;
    static const char kHex[] = "0123456789abcdef";
    suffix.clear();
    for (uint8_t b : bytes) {
        suffix += kHex[b >> 4];
        suffix += kHex[b & 15];
    }
    return true;
}

// The process's file-creation mask, as the kernel reports it. umask() could
// only read it by setting it for a moment, for every thread of the process.
// Unknown (no /proc), a new file stays private to its owner.
mode_t CreationMask() {
    mode_t mask = 077;
    // Read with plain calls: no stream library for a few lines of text (the
    // page links this file too).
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

// A fresh temporary file for target, created (never opened: O_EXCL, no
// link followed) and locked, holding first, synced. -1 with the reason.
int CreateTemp(const std::string& target, const std::string& first, mode_t mode, std::string& tempPath,
               std::string& why, bool sync = true) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string suffix;
        if (!RandomSuffix(suffix)) {
            why = "no random name: " + Reason(errno);
            return -1;
        }
        const std::string path = target + kTempInfix + suffix;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            why = Reason(errno);
            return -1;
        }
        // Another writer may have taken the new file for a leftover before
        // the lock was ours: then make another.
        struct stat opened {
        }, named{};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &opened) != 0 || lstat(path.c_str(), &named) != 0 ||
            !SameFile(opened, named)) {
            close(fd);
            continue;
        }
        const bool ok =
            fchmod(fd, mode) == 0 && WriteAllTo(fd, first.data(), first.size()) && (!sync || fsync(fd) == 0);
        if (!ok) {
            why = Reason(errno);
            unlink(path.c_str());
            close(fd);
            return -1;
        }
        tempPath = path;
        return fd;
    }
    why = "no fresh temporary name";
    return -1;
}

// Checks the file a write will replace (its links followed); false with the
// reason when it may not be replaced. replacing: there is a file; mode: the
// permissions the new one gets.
bool MayReplace(const std::string& target, bool bulk, bool& replacing, mode_t& mode, std::string& why) {
    struct stat old {};
    replacing = lstat(target.c_str(), &old) == 0;
    // A run's many files: the mask is read once.
    static const mode_t kBulkMask = CreationMask();
    mode = 0666 & ~(bulk ? kBulkMask : CreationMask());
    if (!replacing) return true;
    if (!S_ISREG(old.st_mode)) {
        why = NotAFile(old.st_mode);
        return false;
    }
    // Truncating a file this user may not write fails; a rename over it
    // must not succeed where that did.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        why = Reason(errno);
        return false;
    }
    mode = old.st_mode & 07777;
    return true;
}

// The temporary file, written and synced, takes target's place.
// The names of a folder that could be temporary files, as they were at the
// first look this run.
const std::vector<std::string>& TemporaryNamesOnce(const std::string& dir) {
    static std::map<std::string, std::vector<std::string>> seen;
    auto found = seen.find(dir);
    if (found != seen.end()) return found->second;
    std::vector<std::string>& names = seen[dir];
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t at = name.rfind(kTempInfix);
            if (at != std::string::npos && IsTemporaryNameOf(name, name.substr(0, at))) names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

int Replace(const std::string& path, const std::string& first, std::string& why, bool bulk = false) {
    const bool sync = !bulk;
    std::string target;
    if (!FollowLinks(path, target, why)) return -1;
    bool replacing = false;
    mode_t mode = 0;
    if (!MayReplace(target, bulk, replacing, mode, why)) return -1;
    const std::string dir = DirectoryOf(target);
    if (!bulk) {
        RemoveLeftovers(dir, NameOf(target));
    } else {
        for (const std::string& name : TemporaryNamesOnce(dir))
            if (IsTemporaryNameOf(name, NameOf(target))) RemoveLeftover(dir + "/" + name);
    }
    std::string temp;
    const int fd = CreateTemp(target, first, mode, temp, why, sync);
    if (fd < 0) return -1;
    if (rename(temp.c_str(), target.c_str()) != 0) {
        why = Reason(errno);
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    if (sync) SyncDirectory(dir);
    return fd;
}

}  // namespace

bool WriteAllTo(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* bytes, size_t size, long long offset) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool IsTemporaryNameOf(const std::string& name, const std::string& final) {
    const std::string prefix = final + kTempInfix;
    if (name.size() != prefix.size() + kTempDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A write in progress (this program's or another's in the same directory)
// holds a lock on its temporary file; a killed one's lock went with it.
void RemoveLeftovers(const std::string& dir, const std::string& final) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d))
        if (IsTemporaryNameOf(e->d_name, final)) RemoveLeftover(dir + "/" + e->d_name);
    closedir(d);
}

bool WriteFileWhole(const std::string& path, const void* bytes, size_t size, std::string& why, bool bulk) {
    const int fd = Replace(path, std::string(static_cast<const char*>(bytes), size), why, bulk);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int CreateFileToExtend(const std::string& path, const std::string& first, std::string& why) {
    return Replace(path, first, why);
}

int CreateNewFile(const std::string& dir, const std::function<std::string(int)>& names, const std::string& first,
                  std::string& name, std::string& why) {
    const std::string firstName = names(1);
    if (firstName.empty()) {
        why = "no name";
        return -1;
    }
    RemoveLeftovers(dir, firstName);
    std::string temp;
    const int fd = CreateTemp(dir + "/" + firstName, first, 0666 & ~CreationMask(), temp, why);
    if (fd < 0) return -1;
    for (int n = 1;; ++n) {
        const std::string candidate = names(n);
        if (candidate.empty()) break;
        const std::string path = dir + "/" + candidate;
        // A second name for the written file, only where there is none:
        // link() never replaces and never follows a link at the new name.
        if (link(temp.c_str(), path.c_str()) == 0) {
            unlink(temp.c_str());
            SyncDirectory(dir);
            name = candidate;
            return fd;
        }
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) {
            why = Reason(errno);
            break;
        }
        // A file system without hard links: the name is created alone, as
        // exclusively, and gets the bytes itself.
        const int direct = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (direct < 0 && errno == EEXIST) continue;
        if (direct < 0 || !WriteAllTo(direct, first.data(), first.size()) || fsync(direct) != 0) {
            why = Reason(errno);
            if (direct >= 0) {
                unlink(path.c_str());
                close(direct);
            }
            break;
        }
        unlink(temp.c_str());
        close(fd);
        name = candidate;
        return direct;
    }
    if (why.empty()) why = "every name is taken";
    unlink(temp.c_str());
    close(fd);
    return -1;
}

int OpenRegularFile(const std::string& path, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = Reason(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fstat(fd, &st) != 0 ? Reason(errno) : NotAFile(st.st_mode);
        close(fd);
        return -1;
    }
    // Reads from here on wait for the disk as they should.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace host
