/*
 * Starts the program, runs the main menu loop and shuts down. GameMain reads the settings and sets
 * up text, mouse and graphics. It builds one tank image per slot on the heap and installs
 * CtrlBreakHandler after saving the previous handler. It seeds the generator from the time of day
 * and draws an opening battlefield before fading in, then alternates MainMenu and PlayGame until
 * exit is chosen. Both the normal exit and the Ctrl-Break path return to text mode, reinstall the
 * saved handler, print the farewell and leave with kExitGameEnded.
 */
#include "game/startup.h"

#include <cstdio>
#include <cstring>

#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "battlefield/terrain.h"
#include "game/control_panel.h"
#include "game/main_menu.h"
#include "core/random.h"
#include "game/round.h"
#include "core/state.h"
#include "data/images.h"
#include "host/exit_codes.h"
#include "host/host.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/text.h"

namespace {

const char* const kFarewell = "Thanks for playing Gorvanta!\n";

// What Ctrl-Break did before start-up; both ways out hand it back.
host::BreakHandler g_savedBreakHandler = nullptr;

}  // namespace

void ReadConfiguration() {
    uint8_t bytes[sizeof(GameOptionsBlock)];
    // n is the number of bytes read, at most the size of GameOptionsBlock; zero or less leaves
    // every option at its default.
    int n = host::Current().ReadConfig(bytes, static_cast<int>(sizeof bytes));
    // Kept as it was: docs/quirks.md, "A short settings file".
    // A short file replaces only the leading bytes; the rest keep their defaults.
    if (n > 0) std::memcpy(&GameOptions, bytes, static_cast<size_t>(n));
}

void BuildTankImages() {
    // Every one of the kMaxPlayers slots gets an image, whether or not it plays.
    for (int i = 0; i < kMaxPlayers; ++i) {
        EnsureMemory(std::string("Tank ") + static_cast<char>('0' + i), 52);
        uint8_t* image = HeapAlloc(52);
        // Each image is a 4-byte header, 12, 0, 4, 0, followed by 4 rows of 12 pixel bytes: 4 + 48
        // = 52 bytes.
        image[0] = 12;
        image[1] = 0;
        image[2] = 4;
        image[3] = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 12; ++c) {
                uint8_t t = TankTemplate[r][c];
                // Template values 0 and 1 are copied unchanged; any higher value becomes the
                // slot's tank colour.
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
    h.Exit(host::kExitGameEnded);
}

void GameMain() {
    host::Host& h = host::Current();
    InitPointer();
    ReadConfiguration();
    ResetTextState();
    MouseInit();
    SetGraphicsMode();
    BuildTankImages();
    // Kept as it was: docs/quirks.md, "The pointer stops ten pixels short".
    MouseSetRange(0, 0, 309, 189);
    // Saved before the new handler goes in, so both exits can put it back.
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
    MenuChoice choice;
    do {
        choice = MainMenu();
        if (choice == MenuChoice::StartGame) PlayGame();
    } while (choice != MenuChoice::ExitToDos);
    ReadPalette(WorkingPalette);
    FadeToBlack();
    SetTextMode();
    host::SetBreakHandler(g_savedBreakHandler);
    h.TextOut(kFarewell);
    h.Exit(host::kExitGameEnded);
}
