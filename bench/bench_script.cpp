// How fast the headless runner reads its scripts: many short lines, one long
// key line of prefixes, one long text. Figures, not a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "headless/script.h"

namespace {

double Seconds(const std::string& text, size_t& lineCount) {
    std::vector<host::ScriptLine> lines;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = host::ParseScript(text, lines, error);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::printf("  (refused: %s)\n", error.c_str());
    lineCount = lines.size();
    return s;
}

}  // namespace

int main() {
    const char* const kinds[] = {"key Enter",     "key a",        "type hello world", "mouse 10 20",
                                 "click 100 100", "hold 5 5 100", "wait 100",         "dump x",
                                 "now key Esc",   "# a comment",  "key shift+Tab"};
    std::string many;
    // A fixed linear congruential generator makes every run parse the same 400,000 lines. Only
    // bits 16 and up choose among the 11 kinds, because the low bits of a power-of-two generator
    // repeat with short periods.
    uint32_t state = 12345;
    for (int i = 0; i < 400000; ++i) {
        state = state * 1103515245u + 12345u;
        many += kinds[(state >> 16) % 11];
        many += '\n';
    }
    std::string prefixes = "key ";
    // There are 150,000 each of "alt+" and "shift+", so with "key " and "F1\n" the line is
    // 1,500,007 bytes.
    for (int i = 0; i < 300000; ++i) prefixes += i % 2 ? "alt+" : "shift+";
    prefixes += "F1\n";
    const std::string text = "type " + std::string(1000000, 'q') + "\n";

    size_t n = 0;
    double s = Seconds(many, n);
    // The per-line figure divides by the 400,000 input lines, not by n.
    std::printf("400,000 mixed lines (%zu script lines): %.3f s, %.2f us a line\n", n, s, s * 1e6 / 400000);
    s = Seconds(prefixes, n);
    std::printf("one key line of 300,000 prefixes (%zu bytes): %.3f s\n", prefixes.size(), s);
    s = Seconds(text, n);
    // Here n counts the script lines the parser made from the single text line, which the message
    // reports as keys.
    std::printf("one text of 1,000,000 characters (%zu keys): %.3f s\n", n, s);
}
