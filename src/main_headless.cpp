// gorvanta-headless: the game on virtual time with scripted input.
#include "headless/headless_runner.h"
#include "launch/options.h"
#include "sanitizer_exit.h"

int main(int argc, char** argv) {
    launch::LaunchOptions options;
    const int code = launch::ReadCommandLine(launch::Program::Headless, argc, argv, options);
    return code >= 0 ? code : host::RunHeadless(options);
}
