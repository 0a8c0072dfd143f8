#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {
std::string MakeTempDir() {
    char templ[] = "/tmp/gorvanta-test-XXXXXX";
    const char* dir = mkdtemp(templ);
    return dir ? dir : "/tmp";
}
}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HeadlessRun RunHeadless(const std::string& args, const std::string& script) {
    HeadlessRun run;
    run.dir = MakeTempDir();
    std::string scriptPath = run.dir + "/script.txt";
    {
        std::ofstream s(scriptPath);
        s << script;
    }
    std::string cmd = std::string("cd '") + run.dir + "' && mkdir -p dump && '" GORVANTA_HEADLESS "' --dir '" +
                      run.dir + "' --dump-dir '" + run.dir + "/dump' --script '" + scriptPath + "' " + args;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
