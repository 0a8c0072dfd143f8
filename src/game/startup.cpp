#include "game/startup.h"

#include <cstdio>
#include <cstring>

#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "game/main_menu.h"
#include "game/random.h"
#include "game/round.h"
#include "game/state.h"
#include "host/host.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

uint8_t MenuChoice = 0;

namespace {

const uint8_t kTankTemplate[4][12] = {
    {0, 0, 0, 16, 16, 16, 0, 0, 0, 0, 0, 0},
    {0, 16, 16, 16, 16, 16, 16, 16, 0, 0, 0, 0},
    {16, 1, 16, 1, 16, 1, 16, 1, 16, 0, 0, 0},
    {0, 16, 1, 16, 1, 16, 1, 16, 0, 0, 0, 0},
};

const char* const kFarewell = "Thanks for playing Gorvanta!\n";

}  // namespace

// The credit texts, kept scrambled so they are not read off the program file.
const std::string ScrambledTexts[4] = {
    std::string("\xe1\xca\xd6\xd5\xc3\xcf\xd4\xfe\xbe\xac\xb2\xab\xba\xb9\xb0\xf4\xbf\xb5\xa6\xa3\xa0\xa7\xb0\xdb\xe6\xe8\xac\xcc\xe5\xfb\xfe\xe6\xe8\xf1\xe5\xa3\xd6\xe4\xe1\x12", 40),
    std::string("\xf6\xd7\xcb\xc4\xd0\xc0\xcd\xf2\xf7\xf3\xfb\xa1\xba\xed\xf0\xf2\xb6\xd2\xfb\xe1\xe4\xf0\xfe\xfb\xef\xad\xe8\xee\xfc\xec\xe4\xe8\xf6\xe0\xf6\xf0", 36),
    std::string("\xe1\xd7\xc5\xd3\xca\xc8\xc3\xec\xbe\xfc\xf2\xff\xba\xea\xf7\xe2\xf8\xf1\xae\xb3\xf6\xe3\xf1\xf8\xe0\xad\xed\xe5\xee\xa9\xfc\xf2\xe8\xe0\xe0\xa3\xe0\xf8\xa0\x17\x1f\x13\x18", 43),
    std::string("\xf2\xcd\xc5\xcd\xc9\xd2\x80\xeb\xf1\xbd\xf9\xed\xff\xeb\xe1\xf8\xf8\xf0\xb4\xe4\xfa\xfe\xb0\xfb\xeb\xfe\xf8\xee\xee\xa9\xfc\xef\xe3\xa5\xe3\xe2\xef\xe4", 38),};

std::string Descramble(const std::string& text) {
    std::string out(text);
    for (size_t i = 1; i <= out.size(); ++i) {
        uint8_t mask = static_cast<uint8_t>(kScrambleStart - i);  // wraps from 0 to 255
        out[i - 1] = static_cast<char>(static_cast<uint8_t>(out[i - 1]) ^ mask);
    }
    return out;
}

void ReadConfiguration() {
    std::FILE* f = std::fopen("GORVANTA.CFG", "rb");
    if (!f) return;
    uint8_t bytes[sizeof(GameOptionsBlock)];
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // A short file replaces only the leading bytes; the rest keep their defaults.
    std::memcpy(&GameOptions, bytes, n);
}

void BuildTankImages() {
    for (int i = 0; i < kMaxPlayers; ++i) {
        EnsureMemory(std::string("Tank ") + static_cast<char>('0' + i), 52);
        uint8_t* image = HeapAlloc(52);
        image[0] = 12;
        image[1] = 0;
        image[2] = 4;
        image[3] = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 12; ++c) {
                uint8_t t = kTankTemplate[r][c];
                image[4 + r * 12 + c] = t > 1 ? TankColour(i) : t;
            }
        PlayerTable[i].TankImage = image;
    }
}

void CtrlBreakHandler() {
    host::Host& h = host::Current();
    SetTextMode();
    h.TextOut(kFarewell);
    h.Exit(0);
}

void GameMain() {
    host::Host& h = host::Current();
    InitPointer();
    ReadConfiguration();
    ResetTextState();
    MouseInit();
    MouseHide();
    SetGraphicsMode();
    BuildTankImages();
    MouseSetRange(0, 0, 309, 189);
    MouseSetRatio(16, 16);
    host::SetBreakHandler(CtrlBreakHandler);
    host::TimeOfDay now = h.Now();
    SeedRandom(now.hours, now.minutes, now.seconds, now.hundredths);
    ResetGamePalette();
    std::memset(WorkingPalette.rgb, 0, sizeof WorkingPalette.rgb);
    LoadPalette(WorkingPalette);
    DrawControlPanel();
    DrawSky();
    GenerateTerrain();
    ResetPlayersForGame();
    PlaceTanks();
    FadeToPalette(GamePalette, 1);
    do {
        MenuChoice = MainMenu();
        if (MenuChoice == 7) PlayGame();
    } while (MenuChoice != 8);
    ReadPalette(WorkingPalette);
    FadeToBlack();
    SetTextMode();
    host::SetBreakHandler(nullptr);
    h.TextOut(kFarewell);
    h.Exit(0);
}
