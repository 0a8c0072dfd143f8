// Included by the one file of each program that holds its main() (or, for a
// test program, its set-up): under the sanitizers a report ends the program
// with its own exit code, apart from every code the programs give
// themselves (1 is the memory report), so that a test tells them apart.
#pragma once

#include "host/exit_codes.h"

#ifdef GORVANTA_SANITIZER_EXIT
static_assert(GORVANTA_SANITIZER_EXIT == host::kExitSanitizer, "the build's sanitizer exit code is the game's");
#define GORVANTA_STR2(x) #x
#define GORVANTA_STR(x) GORVANTA_STR2(x)
extern "C" const char* __asan_default_options() { return "exitcode=" GORVANTA_STR(GORVANTA_SANITIZER_EXIT); }
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:exitcode=" GORVANTA_STR(GORVANTA_SANITIZER_EXIT);
}
#undef GORVANTA_STR
#undef GORVANTA_STR2
#endif
