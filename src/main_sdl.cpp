// gorvanta: the game in a window (alone, or as a network game's host or guest).
#include "window/window_main.h"
#include "sanitizer_exit.h"

int main(int argc, char** argv) { return host::RunWindow(argc, argv); }
