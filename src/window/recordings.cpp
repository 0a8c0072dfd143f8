/*
 * Finds where recordings live, builds their time-stamped names, recognises exactly those names and
 * deletes the oldest files that carry them. StampedName and IsRecordingName share one pattern:
 * prefix, eight date digits, a dash, six time digits, an optional suffix from -2 to -999, then the
 * extension. PruneRecordings therefore only touches files whose names StampedName could have
 * produced with .gvr. Digits checks the shape before Number and PossibleStamp read fixed offsets,
 * so those two never run on a short or non-numeric name.
 */
#include "window/recordings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/safe_file.h"

namespace host {

// Only absolute paths count. A relative XDG_DATA_HOME falls through to HOME, and a relative or
// unset HOME gives the empty string.
std::string RecordingsDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/gorvanta/recordings";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/gorvanta/recordings";
    return "";
}

namespace {

// The highest suffix StampedName gives, three digits as IsRecordingName requires.
constexpr int kMaxNumber = 999;
// The index where the extension or the -N suffix begins.
constexpr size_t kStampEnd = 24;  // "gorvanta-YYYYMMDD-HHMMSS"

// Returns false when the range runs past the end, so callers may test fixed offsets on a name of
// any length.
bool Digits(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Plain atoi on a slice; it means something only after Digits has checked those characters.
int Number(const std::string& s, size_t at, size_t n) { return std::atoi(s.substr(at, n).c_str()); }

// A date and time strftime can write for a time after 1970 (a leap second
// included).
bool PossibleStamp(const std::string& name) {
    // The offsets follow the stamp: year at 9, month at 13, day at 15, then past the dash at 17,
    // hour at 18, minute at 20 and second at 22.
    const int year = Number(name, 9, 4), month = Number(name, 13, 2), day = Number(name, 15, 2);
    const int hour = Number(name, 18, 2), minute = Number(name, 20, 2), second = Number(name, 22, 2);
    // February allows 29 here and the leap test narrows it. For example, day 29 of month 2 in a
    // year divisible by 100 but not by 400 is refused.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    return hour <= 23 && minute <= 59 && second <= 60;
}

// A pruning candidate: its name, and its modification time as the sort key.
struct Found {
    std::string name;
    struct timespec time {};
};

}  // namespace

// An n outside 1..999 gives an empty name, not a longer suffix. n 1 has no suffix, and n 2 gives
// the stamp, then -2, then the extension.
std::string StampedName(const std::string& extension, std::time_t t, int n) {
    if (n < 1 || n > kMaxNumber) return "";
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("gorvanta-") + stamp;
    return n == 1 ? base + extension : base + "-" + std::to_string(n) + extension;
}

bool IsRecordingName(const std::string& name) {
    // gorvanta-YYYYMMDD-HHMMSS[-N].gvr, N from 2 to 999
    if (name.size() < kStampEnd + 4 || name.compare(0, 9, "gorvanta-") != 0 || !Digits(name, 9, 8) || name[17] != '-' ||
        !Digits(name, 18, 6) || !PossibleStamp(name))
        return false;
    // The checks above guarantee at least 28 characters, the plain form's length, so rest holds at
    // least four.
    const std::string rest = name.substr(kStampEnd);
    if (rest == ".gvr") return true;
    // A -N.gvr ending needs at least six characters: the dash, one digit and the extension.
    if (rest.size() < 6 || rest[0] != '-' || rest.compare(rest.size() - 4, 4, ".gvr") != 0) return false;
    const std::string number = rest.substr(1, rest.size() - 5);
    // Leading zeros and 1 are refused, so -02 and -1 never match and each accepted number has
    // exactly one spelling.
    return number.size() <= 3 && Digits(number, 0, number.size()) && number[0] != '0' && std::atoi(number.c_str()) >= 2;
}

// Scans the directory once, sorting empty and non-empty files apart, then unlinks. A directory
// that cannot be opened removes nothing and gives 0.
int PruneRecordings(const std::string& dir, int keep) {
    std::vector<Found> found;
    std::vector<std::string> empty;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // A start killed between its temporary file and its name.
        const size_t tmp = name.find(".gvr.tmp.");
        // The part up to and including .gvr must itself be a recording name, so other names that
        // merely contain .gvr.tmp. are left alone.
        if (tmp != std::string::npos && IsRecordingName(name.substr(0, tmp + 4))) {
            RemoveLeftovers(dir, name.substr(0, tmp + 4));
            continue;
        }
        if (!IsRecordingName(name)) continue;
        struct stat st {};
        // lstat does not follow links, so a link fails S_ISREG and stays. Files owned by another
        // user stay too.
        if (lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        if (st.st_size == 0) {
            empty.push_back(name);
            continue;
        }
        Found f;
        f.name = name;
        f.time = st.st_mtim;
        found.push_back(f);
    }
    closedir(d);
    int removed = 0;
    // Empty files are removed before the count, so they never take up a place among the kept ones.
    for (const std::string& name : empty)
        if (unlink((dir + "/" + name).c_str()) == 0) ++removed;
    // The newest last; files of the same moment in the order of their names.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
        if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
        return a.name < b.name;
    });
    // A keep below 1 is raised to 1, so the newest always survives. For example, 53 non-empty
    // files with keep 50 remove indices 0 to 2, the three oldest.
    const size_t kept = static_cast<size_t>(std::max(keep, 1));
    for (size_t i = 0; i + kept < found.size(); ++i)
        if (unlink((dir + "/" + found[i].name).c_str()) == 0) ++removed;
    // Counts only unlinks that succeeded, empty files included.
    return removed;
}

}  // namespace host
