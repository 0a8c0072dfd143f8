// Under the sanitizers a report ends a program with exit code 99, never 1
// (the memory report's code) nor any other code a program gives itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#ifdef GORVANTA_SANITIZER_EXIT
namespace {

int ExitCodeOf(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The report goes nowhere near the test's own output.
        std::freopen("/dev/null", "w", stderr);
        body();
        std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
#endif

TEST(SanitizerExit, EveryKindOfReportExitsWith99) {
#ifndef GORVANTA_SANITIZER_EXIT
    GTEST_SKIP() << "not a sanitized build";
#else
    const struct {
        const char* what;
        std::function<void()> body;
    } cases[] = {
        {"signed overflow",
         [] {
             volatile int big = INT_MAX;
             volatile int sum = big + 1;
             (void)sum;
         }},
        {"heap overflow",
         [] {
             char* volatile bytes = static_cast<char*>(std::malloc(8));
             volatile char c = bytes[8];
             (void)c;
             std::free(bytes);
         }},
        {"leak",
         [] {
             for (int i = 0; i < 100; ++i) {
                 void* volatile lost = std::malloc(64);
                 (void)lost;
             }
         }},
        {"nothing wrong", [] {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExitCodeOf(c.body), std::strcmp(c.what, "nothing wrong") == 0 ? 0 : GORVANTA_SANITIZER_EXIT)
            << c.what;
#endif
}
