// gorvanta-headless: the game on virtual time with scripted input.
#include "headless/headless_runner.h"
#include "sanitizer_exit.h"

int main(int argc, char** argv) { return host::RunHeadless(argc, argv); }
