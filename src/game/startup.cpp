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

// What Ctrl-Break did before start-up; both ways out hand it back.
host::BreakHandler g_savedBreakHandler = nullptr;

}  // namespace

// The credit texts, kept scrambled so they are not read off the program file.
const std::string ScrambledTexts[4] = {
    std::string("\xe1\xca\xd6\xd5\xc3\xcf\xd4\xfe\xbe\xc9\xf9\xfa\xf7", 13),
    std::string("\xf2\xcd\xc1\x83\xe5\xce\xd2\xe9\xff\xf3\xe8\xfa\xba\xee\xea\xfe\xe2\xf0\xe6\xe0", 20),
    std::string("\xe3\xd3\xc1\xd1\xdb\xce\xce\xfa\xbe\xea\xf4\xf4\xba\xe9\xf4\xf6\xef\xf0\xf0\xb3\xfb\xe5", 22),
    std::string("\xe7\xc9\xc8\x83\xc3\xd3\xd4\xf6\xf2\xf1\xf9\xe9\xe3\xb9\xfe\xf6\xf8\xe6", 18),
};

std::string Descramble(const std::string& text) {
    std::string out(text);
    for (size_t i = 1; i <= out.size(); ++i) {
        uint8_t mask = static_cast<uint8_t>(kScrambleStart - i);  // wraps from 0 to 255
        out[i - 1] = static_cast<char>(static_cast<uint8_t>(out[i - 1]) ^ mask);
    }
    return out;
}

void ReadConfiguration() {
    uint8_t bytes[sizeof(GameOptionsBlock)];
    int n = host::Current().ReadConfig(bytes, static_cast<int>(sizeof bytes));
    // A short file replaces only the leading bytes; the rest keep their defaults.
    if (n > 0) std::memcpy(&GameOptions, bytes, static_cast<size_t>(n));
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
    host::SetBreakHandler(g_savedBreakHandler);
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
    g_savedBreakHandler = host::GetBreakHandler();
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
    host::SetBreakHandler(g_savedBreakHandler);
    h.TextOut(kFarewell);
    h.Exit(0);
}
