/*
 * Runs the headless game binary in a fresh temporary directory and reads back its output.
 * RunHeadless writes the script and the caller's files there, starts the program through the
 * shell, reads standard output from the pipe, and takes standard error from a file once the
 * program has ended.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <iterator>

#include "sanitizer_exit.h"

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HeadlessRun RunHeadless(const std::string& args, const std::string& script,
                        const std::map<std::string, std::string>& files) {
    HeadlessRun run;
    run.dir = run.home.path();
    // With no directory, the run keeps exitCode -1 and empty output.
    if (run.dir.empty()) return run;
    std::string scriptPath = run.dir + "/script.txt";
    {
        std::ofstream s(scriptPath);
        s << script;
    }
    for (const auto& f : files) {
        std::ofstream out(run.dir + "/" + f.first, std::ios::binary);
        out << f.second;
    }
    std::string errPath = run.dir + "/stderr.txt";
    // args goes in unquoted, so one string can carry several options; standard error goes to a
    // file because popen reads only standard output.
    std::string cmd = std::string("cd '") + run.dir + "' && mkdir -p dump && '" GORVANTA_HEADLESS "' --dir '" +
                      run.dir + "' --dump-dir '" + run.dir + "/dump' --script '" + scriptPath + "' " + args + " 2>'" +
                      errPath + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
    int status = pclose(pipe);
    // A run ended by a signal reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<uint8_t> err = ReadFileBytes(errPath);
    run.err.assign(err.begin(), err.end());
    return run;
}
