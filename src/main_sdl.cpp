// gorvanta: the game in a window (alone, or as a network game's host or guest).
#include "launch/options.h"
#include "sanitizer_exit.h"
#include "window/window_main.h"

int main(int argc, char** argv) {
    launch::LaunchOptions options;
    const int code = launch::ReadCommandLine(launch::Program::Window, argc, argv, options);
    return code >= 0 ? code : host::RunWindow(options, argv);
}
