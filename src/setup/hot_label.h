// Button labels with their hot-key letter: the label in colour 81 with a
// blank where the letter stands, the letter alone in colour 0 over the blank.
#pragma once

#include <cstdint>
#include <string>

// hot is the 0-based place of the letter in label (-1: none); the text mode
// becomes 2.
void DrawHotLabel(int16_t x, int16_t y, const std::string& label, int hot);
