#include "window/recordings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace host {

std::string RecordingsDir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/gorvanta/recordings";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/gorvanta/recordings";
    return "";
}

namespace {
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool Digits(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The order of recordings: their time, then their "-N".
struct Named {
    std::string stamp;
    long number = 1;
    std::string name;
};
}  // namespace

std::string StampedName(const std::string& dir, const std::string& extension, std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("gorvanta-") + stamp;
    std::string name = base + extension;
    for (int n = 2; n < 1000 && Exists(dir + "/" + name); ++n) name = base + "-" + std::to_string(n) + extension;
    return name;
}

bool IsRecordingName(const std::string& name) {
    // gorvanta-YYYYMMDD-HHMMSS[-N].gvr
    if (name.compare(0, 9, "gorvanta-") != 0 || !Digits(name, 9, 8) || name.size() < 28 || name[17] != '-' ||
        !Digits(name, 18, 6))
        return false;
    std::string rest = name.substr(24);
    if (rest == ".gvr") return true;
    if (rest.size() < 6 || rest[0] != '-' || rest.compare(rest.size() - 4, 4, ".gvr") != 0) return false;
    const std::string number = rest.substr(1, rest.size() - 5);
    return number.size() <= 3 && Digits(number, 0, number.size()) && number[0] != '0';
}

int PruneRecordings(const std::string& dir, int keep) {
    std::vector<Named> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!IsRecordingName(name)) continue;
        struct stat st {};
        if (lstat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Named n;
        n.stamp = name.substr(9, 15);
        n.number = name.size() > 28 ? std::strtol(name.c_str() + 25, nullptr, 10) : 1;
        n.name = name;
        found.push_back(n);
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const Named& a, const Named& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
    });
    int removed = 0;
    for (size_t i = 0; i + static_cast<size_t>(keep < 0 ? 0 : keep) < found.size(); ++i)
        if (std::remove((dir + "/" + found[i].name).c_str()) == 0) ++removed;
    return removed;
}

}  // namespace host
