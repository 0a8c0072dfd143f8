/*
 * Checks the game's control panel and the human turn that runs on it: the drawn frames, buttons,
 * labels and hot-zone table; the fields of the turn display; and how keys change power, angle and
 * weapon within their limits, sound their tones, fire, and open the specials. Most tests fill
 * player 0's record, queue keys in the feeder, install it in the host, draw the turn display and
 * then call HumanTurn. The feeder's onIdle callback runs at each key read with a running count, so
 * idle 0 sees the screen at the first read and idle 1 sees the result of the first key, before the
 * Fire that ends the turn. Tests compare feeder.idles afterwards to prove how many keys the turn
 * read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "data/credits.h"
#include "data/tables.h"
#include "game/control_panel.h"
#include "game/round.h"
#include "play_support.h"
#include "ui/boxes.h"
#include "ui/dialog.h"

using namespace play;

namespace {

// Every test gets the shared play setup first and then a fresh two-player field, so player records
// and the screen start the same in each test.
class ControlPanel : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        NewField(2);
    }

    // Runs player 0's human turn over the keys, then Fire (Enter, plus an
    // Enter for the message when there is nothing to fire).
    TurnOutcome Turn(std::initializer_list<host::BiosKey> keys, bool noWeapon = false) {
        // Reset the count because callers compare feeder.idles after the turn and onIdle keys its
        // checks on counts starting at 0.
        feeder.idles = 0;
        feeder.keys.assign(keys.begin(), keys.end());
        // With the fallback on, reads past the queued keys are still answered, which is how the
        // helper's Fire and message Okay arrive.
        feeder.useFallback = true;
        feeder.Install(Host());
        // The turn display is drawn before the turn so the power, angle and weapon fields exist
        // for the key handlers to redraw and for onIdle to read back.
        ShowTurnDisplay(0, noWeapon);
        CurrentPlayer = 0;
        return HumanTurn(0, noWeapon);
    }
};

TEST_F(ControlPanel, FramesButtonsAndLabels) {
    DrawControlPanel();
    const uint8_t* v = Vram();
    // Sunken frames: dark top-left, light bottom-right.
    EXPECT_EQ(At(5, 5), 0);
    EXPECT_EQ(At(69, 15), 15);
    EXPECT_EQ(At(5, 21), 0);
    EXPECT_EQ(At(314, 167), 15);
    EXPECT_EQ(At(192, 184), 0);
    // Raised buttons.
    EXPECT_EQ(At(5, 184), 15);
    EXPECT_EQ(At(16, 194), 0);
    EXPECT_EQ(At(275, 172), 15);
    EXPECT_EQ(At(314, 194), 0);

    // Expected hot zones 100 to 113: the rectangle, the key string the zone stands for (it may
    // hold control bytes, so it is a std::string with explicit escapes) and the style.
    const struct {
        uint8_t id;
        uint16_t x1, y1, x2, y2;
        std::string key;
        uint8_t style;
    } zones[] = {
        {100, 5, 184, 16, 194, "\x1b\x1b", 3},    {101, 18, 184, 29, 194, "\x1b", 3},
        {102, 49, 184, 60, 194, "\x1a", 3},       {103, 62, 184, 73, 194, "\x1a\x1a", 3},
        {104, 79, 184, 90, 194, "Pos1", 1},       {105, 92, 184, 103, 194, "\x19\x19", 3},
        {106, 105, 184, 116, 194, "\x19", 3},     {107, 136, 184, 147, 194, "\x18", 3},
        {108, 149, 184, 160, 194, "\x18\x18", 3}, {109, 162, 184, 173, 194, "Ende", 1},
        {110, 179, 184, 190, 194, "Bild\x19", 3}, {111, 258, 184, 269, 194, "Bild\x18", 3},
        {112, 275, 172, 314, 182, kKeyEnter, 1},  {113, 275, 184, 314, 194, "S", 1},
    };
    for (const auto& z : zones) {
        const HotZone& h = ZoneTable[z.id];
        EXPECT_EQ(h.x1, z.x1) << int(z.id);
        EXPECT_EQ(h.y1, z.y1) << int(z.id);
        EXPECT_EQ(h.x2, z.x2) << int(z.id);
        EXPECT_EQ(h.y2, z.y2) << int(z.id);
        // The stored key is built from keyLength, so exactly its bytes are compared, embedded
        // control bytes included.
        EXPECT_EQ(std::string(h.key, h.keyLength), z.key) << int(z.id);
        EXPECT_EQ(h.style, z.style) << int(z.id);
    }

    const struct {
        int x;
        uint8_t glyph;
    } icons[] = {
        {7, 174},   {19, '<'},  {52, '>'},  {64, 175},  {81, 169}, {94, 177},
        {107, 178}, {139, 173}, {152, 176}, {165, 170}, {181, 31}, {260, 30},
    };
    for (const auto& icon : icons)
        EXPECT_TRUE(TextAt(v, icon.x, 186, std::string(1, static_cast<char>(icon.glyph)), LargeFont, 2, 73));
    EXPECT_TRUE(TextAt(v, 31, 174, "Angle", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 118, 174, "Power", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 215, 174, "Weapon", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 287, 174, "Fire", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 279, 186, "S", SmallFont, 2, 0, 8));
    EXPECT_TRUE(TextAt(v, 283, 186, "pecials", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 10, 7, "Gorvanta 03/26", SmallFont, 2, 89, 8));
    // Only the first 15 characters of the descrambled text are expected in the title bar.
    EXPECT_TRUE(TextAt(v, 253, 7, Descramble(ScrambledTexts[0]).substr(0, 15), SmallFont, 2, 89, 8));
    // Nothing of it runs past the field into the next rows.
    EXPECT_TRUE(AllColour(v, 0, 8, 4, 14, 8));
}

TEST_F(ControlPanel, TurnDisplayFields) {
    PlayerRecord& p = PlayerTable[1];
    // A 15-character name fills the name field; the check below shows the cells after it keep
    // colour 17.
    p.Name.Set("ABCDEFGHIJKLMNO");
    // With damage 1 the health field shows 95%.
    p.Damage = 1;
    p.Shield = 7;
    p.Credits = 12345;
    p.Angle = -45;
    p.Power = 73;
    p.Weapon = WeaponDigger40FD;
    // Negative wind is shown as its magnitude with a pair of direction glyphs; at wind 0 a
    // different pair appears.
    Wind = -6;
    ShowTurnDisplay(1, false);
    const uint8_t* v = Vram();
    EXPECT_TRUE(TextAt(v, 8, 7, "ABCDEFGHIJKLMNO", SmallFont, 1, 28, 6));
    EXPECT_TRUE(AllColour(v, 80, 6, 88, 14, 17));
    EXPECT_TRUE(TextAt(v, 34, 186, "-45", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 121, 186, " 73", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 102, 7, "H:  95%", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 142, 7, "S:   7%", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 182, 7, "Wind:  6", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 231, 7, "\x1b\x1c", SmallFont, 2, 81, 8));
    // The credits start with a zero byte glyph, so the string is built with std::string(1, '\0');
    // a literal would end at the NUL.
    EXPECT_TRUE(TextAt(v, 269, 7, std::string(1, '\0') + " 12345", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 203, 186, "Digger 40FD", SmallFont, 2, 81, 8));

    // A paying hit redraws the credits in the state the display leaves.
    EXPECT_EQ(TextMode, 2);
    EXPECT_EQ(TextColour, 81);
    EXPECT_EQ(CurrentFont, SmallFont);

    Wind = 0;
    // With noWeapon set the weapon field shows "None" at x 217 and the wider old name must be
    // blanked.
    ShowTurnDisplay(1, true);
    EXPECT_TRUE(TextAt(v, 182, 7, "Wind:  0", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 231, 7, "\x1c\x1a", SmallFont, 2, 81, 8));
    EXPECT_TRUE(TextAt(v, 217, 186, "None", SmallFont, 2, 81, 8));
    // The old weapon name is gone.
    EXPECT_TRUE(AllColour(v, 193, 185, 216, 193, 8));
}

TEST_F(ControlPanel, PowerButtonsKeepTheirLimits) {
    const host::BiosKey shiftUp = Shifted(kUp), shiftDown = Shifted(kDown);
    // A plain arrow steps power by 1 and Shift+arrow by 10; a step that would leave the range is
    // refused whole: 990+10 exceeds 999, so 990 stays, while 989 reaches 999. The top is 999
    // undamaged, 473 with damage 10, and for the Laser the 800 units held; the bottom is 1, so 10
    // Shift+Down stays 10.
    const struct {
        int8_t damage;
        int8_t weapon;
        int16_t start;
        host::BiosKey key;
        int16_t expected;
    } cases[] = {
        {0, WeaponDevastorMk1, 500, kEnd, 999},    {0, WeaponDevastorMk1, 990, shiftUp, 990},
        {0, WeaponDevastorMk1, 990, kUp, 991},     {0, WeaponDevastorMk1, 989, shiftUp, 999},
        {0, WeaponDevastorMk1, 999, kUp, 999},     {10, WeaponDevastorMk1, 300, kEnd, 473},
        {10, WeaponDevastorMk1, 473, kUp, 473},    {10, WeaponDevastorMk1, 472, kUp, 473},
        {0, WeaponLaser, 100, kEnd, 800},          {0, WeaponLaser, 791, shiftUp, 791},
        {0, WeaponLaser, 790, shiftUp, 800},       {0, WeaponLaser, 789, shiftUp, 799},
        {0, WeaponLaser, 799, kUp, 800},           {0, WeaponLaser, 800, kUp, 800},
        {0, WeaponDevastorMk1, 500, kHome, 1},     {0, WeaponDevastorMk1, 11, shiftDown, 1},
        {0, WeaponDevastorMk1, 10, shiftDown, 10}, {0, WeaponDevastorMk1, 2, kDown, 1},
        {0, WeaponDevastorMk1, 1, kDown, 1},
    };
    for (const auto& c : cases) {
        PlayerRecord& p = PlayerTable[0];
        p.Damage = c.damage;
        p.Weapon = c.weapon;
        p.Ammo[WeaponDevastorMk1] = 100;
        // The Laser's units only bound the power when the Laser is chosen; otherwise it holds
        // none.
        p.Ammo[WeaponLaser] = c.weapon == WeaponLaser ? 800 : 0;
        p.Power = c.start;
        int16_t seen = -1;
        // The power field shows the value by the time the next key is read.
        bool fieldShown = false;
        // Idle 1 is the read right after the one queued key, before the fallback Fire.
        feeder.onIdle = [&](int idle) {
            if (idle != 1) return;
            seen = p.Power;
            fieldShown = TextAt(Vram(), 121, 186, NumberToText(c.expected, 3), SmallFont, 2, 81, 8);
        };
        // Fire with nothing to fire, so that the turn ends without a shot.
        EXPECT_EQ(Turn({c.key}, true), TurnOutcome::TurnOver);
        EXPECT_EQ(seen, c.expected) << "damage " << int(c.damage) << " weapon " << int(c.weapon) << " from " << c.start;
        EXPECT_TRUE(fieldShown) << c.start;
    }
}

// Shift steps the angle by 10 and a plain arrow by 1, each refused if it would pass 90 either way:
// -85 Shift+Left would be -95 and stays, -80 reaches -90.
TEST_F(ControlPanel, AngleStopsAtNinetyEachWay) {
    const host::BiosKey shiftLeft = Shifted(kLeft), shiftRight = Shifted(kRight);
    const struct {
        int8_t start;
        std::vector<host::BiosKey> keys;
        std::vector<int8_t> after;
    } cases[] = {
        {-85, {shiftLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft}, {-85, -86, -87, -88, -89, -90, -90}},
        {-80, {shiftLeft, shiftLeft}, {-90, -90}},
        {85, {shiftRight, kRight, kRight, kRight, kRight, kRight, kRight}, {85, 86, 87, 88, 89, 90, 90}},
        {80, {shiftRight, kRight, shiftLeft}, {90, 90, 80}},
        {0, {kLeft, kRight, kRight}, {-1, 0, 1}},
    };
    for (const auto& c : cases) {
        PlayerRecord& p = PlayerTable[0];
        p.Angle = c.start;
        // DrawnAngle starts equal so onIdle can check that it tracks Angle after every key.
        p.DrawnAngle = c.start;
        std::vector<int8_t> seen;
        feeder.onIdle = [&](int idle) {
            // One reading per queued key: idle k follows the k-th key.
            if (idle >= 1 && idle <= static_cast<int>(c.keys.size())) {
                seen.push_back(p.Angle);
                EXPECT_EQ(p.DrawnAngle, p.Angle);
                EXPECT_TRUE(TextAt(Vram(), 34, 186, NumberToText(p.Angle, 3), SmallFont, 2, 81, 8));
            }
        };
        feeder.idles = 0;
        feeder.keys.assign(c.keys.begin(), c.keys.end());
        feeder.useFallback = true;
        feeder.Install(Host());
        ShowTurnDisplay(0, true);
        HumanTurn(0, true);
        EXPECT_EQ(seen, c.after) << int(c.start);
    }
}

// PgUp searches upwards and PgDn downwards for a weapon with units, wrapping at the ends (9 PgUp
// gives 0, 0 PgDn gives 9); with nothing held the index moves by one but "None" is shown.
TEST_F(ControlPanel, WeaponButtonsSearchBothWays) {
    const struct {
        int8_t start;
        std::vector<int> held;  // weapons with units
        host::BiosKey key;
        int8_t expected;
        bool none;
    } cases[] = {
        {9, {0, 9}, kPgUp, 0, false}, {0, {0}, kPgUp, 0, false},       {0, {0}, kPgDn, 0, false},
        {0, {0, 9}, kPgDn, 9, false}, {2, {0, 5, 9}, kPgUp, 5, false}, {2, {0, 5, 9}, kPgDn, 0, false},
        {4, {}, kPgUp, 5, true},      {4, {}, kPgDn, 3, true},
    };
    for (const auto& c : cases) {
        PlayerRecord& p = PlayerTable[0];
        for (int32_t& a : p.Ammo) a = 0;
        for (int w : c.held) p.Ammo[w] = 3;
        p.Weapon = c.start;
        int8_t seen = -1;
        bool nameShown = false;
        feeder.onIdle = [&](int idle) {
            if (idle != 1) return;
            seen = p.Weapon;
            const std::string name = c.none ? "None" : WeaponTable[p.Weapon].WeaponName;
            // Names are centred on x 225 at 4 pixels per character: "Digger 40FD" has 11, so x =
            // 225 - 22 = 203.
            const int x = c.none ? 217 : 225 - 2 * static_cast<int>(name.size());
            nameShown = TextAt(Vram(), x, 186, name, SmallFont, 2, 81, 8);
        };
        const bool noWeapon = c.held.empty();
        EXPECT_EQ(Turn({c.key}, noWeapon), TurnOutcome::TurnOver);
        EXPECT_EQ(seen, c.expected) << int(c.start);
        EXPECT_TRUE(nameShown) << int(c.start);
    }
}

// A weapon change clamps the power to the new weapon's limit and leaves it alone when it already
// fits.
TEST_F(ControlPanel, ChangingWeaponLimitsThePower) {
    PlayerRecord& p = PlayerTable[0];
    for (int32_t& a : p.Ammo) a = 0;
    p.Ammo[WeaponDevastorMk1] = 10;
    p.Ammo[WeaponLaser] = 500;
    p.Damage = 10;
    p.Weapon = WeaponDevastorMk1;
    p.Power = 400;
    std::vector<int16_t> seen;
    feeder.onIdle = [&](int idle) {
        if (idle >= 1 && idle <= 3) seen.push_back(p.Power);
    };
    // To the Laser (energy 500 leaves 400 alone), End stops at the hull's 473
    // below the energy, back to the Devastor.
    Turn({kPgUp, kEnd, kPgDn}, true);
    // Laser with 500 units leaves 400; End stops at 473 for damage 10, below the 500; back on the
    // Devastor 473 fits.
    EXPECT_EQ(seen, (std::vector<int16_t>{400, 473, 473}));

    p.Weapon = WeaponDevastorMk1;
    p.Damage = 0;
    p.Power = 900;
    seen.clear();
    Turn({kPgUp, kPgDn}, true);
    // Undamaged power 900 is cut to the Laser's 500 units and stays 500 back on the Devastor.
    EXPECT_EQ(seen, (std::vector<int16_t>{500, 500}));
}

// Firing takes one unit of the Devastor, but the Laser spends as many units as its power: 800 -
// 300 = 500.
TEST_F(ControlPanel, FireChargesTheAmmunition) {
    PlayerRecord& p = PlayerTable[0];
    p.Ammo[WeaponDevastorMk1] = 100;
    p.Ammo[WeaponLaser] = 800;
    p.Weapon = WeaponDevastorMk1;
    EXPECT_EQ(Turn({}), TurnOutcome::TurnOver);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 99);
    EXPECT_EQ(feeder.idles, 1);  // no message box

    p.Weapon = WeaponLaser;
    p.Power = 300;
    feeder.idles = 0;
    EXPECT_EQ(Turn({}), TurnOutcome::TurnOver);
    EXPECT_EQ(p.Ammo[WeaponLaser], 500);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 99);
}

// With no units at all, Fire shows a message box and the turn ends after its Okay: two key reads,
// nothing spent.
TEST_F(ControlPanel, NothingToFireIsToldAndEndsTheTurn) {
    PlayerRecord& p = PlayerTable[0];
    for (int32_t& a : p.Ammo) a = 0;
    const std::vector<uint8_t> before = Screen();
    bool boxShown = false;
    feeder.onIdle = [&](int idle) {
        if (idle != 1) return;
        // "Sorry, you have no weapon to fire. Next Player." is 47 characters.
        const HotZone& z = ZoneTable[kMessageOkay];
        // The checks pin the box's frame and its Okay zone geometry, laid out for the 47-character
        // text.
        boxShown = At(56, 80) == 15 && z.x1 == 61 && z.y1 == 100 && z.x2 == 259 && z.y2 == 110 &&
                   TextAt(Vram(), 66, 87, "Sorry, you have no weapon to fire. Next Player.", SmallFont, 2, 89, 8);
    };
    EXPECT_EQ(Turn({}, true), TurnOutcome::TurnOver);
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(feeder.idles, 2);
    for (int32_t a : p.Ammo) EXPECT_EQ(a, 0);
    // The message box put the battlefield back.
    EXPECT_TRUE(std::equal(before.begin() + 23 * 320, before.begin() + 166 * 320, Vram() + 23 * 320));
}

// At idle 0 the panel is shown; at idle 1 Esc has been handled. Rows from 16 down leave out the
// pointer.
TEST_F(ControlPanel, EscDuringAHumansTurnDoesNothing) {
    PlayerRecord& p = PlayerTable[0];
    p.Kind = KindHuman;
    for (int32_t& a : p.Ammo) a = 0;
    const int16_t power = p.Power;
    const int8_t angle = p.Angle;
    // Below the pointer's corner, the screen as the panel first showed it.
    auto belowPointer = [&] { return std::vector<uint8_t>(Vram() + 16 * 320, Vram() + 200 * 320); };
    std::vector<uint8_t> atStart, afterEsc;
    feeder.onIdle = [&](int idle) {
        if (idle == 0) atStart = belowPointer();
        if (idle == 1) afterEsc = belowPointer();
    };
    feeder.keys = {kEsc};
    feeder.useFallback = true;
    feeder.Install(Host());
    EXPECT_EQ(PlayTurn(0), TurnOutcome::TurnOver);
    EXPECT_TRUE(afterEsc == atStart);  // still the panel: no question, no change
    EXPECT_EQ(p.Power, power);
    EXPECT_EQ(p.Angle, angle);
    EXPECT_EQ(feeder.idles, 3);  // Esc, Fire, the message's Okay
}

// The sound calls of one button press: what runs between the press and the
// next key read, the speaker's Silence at the top of the next pass included.
TEST_F(ControlPanel, ButtonTonesSoundOnlyWhileTheirActionRuns) {
    // Each case lists the calls between the press and the next read; with sound off the Tone lines
    // are dropped but Waits remain, and every pass ends with the speaker's Silence.
    const host::BiosKey shiftLeft = Shifted(kLeft), shiftRight = Shifted(kRight), shiftUp = Shifted(kUp),
                        shiftDown = Shifted(kDown);
    const struct {
        host::BiosKey key;
        int8_t angle;
        int16_t power;
        std::vector<std::string> calls;
    } cases[] = {
        {kLeft, 0, 500, {"Tone 600"}},
        {kRight, 0, 500, {"Tone 600"}},
        {shiftLeft, 0, 500, {"Tone 650"}},
        {shiftRight, 0, 500, {"Tone 650"}},
        {shiftLeft, -85, 500, {}},  // refused: no tone
        {kRight, 90, 500, {}},
        {kHome, 0, 500, {"Tone 575", "Wait 10"}},
        {shiftDown, 0, 500, {"Tone 550", "Wait 10"}},
        {kDown, 0, 500, {"Tone 500", "Wait 10"}},
        {kUp, 0, 500, {"Tone 500", "Wait 10"}},
        {shiftUp, 0, 500, {"Tone 550", "Wait 10"}},
        {kEnd, 0, 500, {"Tone 575", "Wait 10"}},
        {kDown, 0, 1, {}},
        {shiftUp, 0, 990, {}},
        {kPgUp, 0, 500, {"Tone 400", "Wait 10"}},
        {kPgDn, 0, 500, {"Tone 400", "Wait 10"}},
    };
    for (uint8_t sound : {uint8_t{1}, uint8_t{0}}) {
        for (const auto& c : cases) {
            GameOptions.Sound = sound;
            PlayerRecord& p = PlayerTable[0];
            p.Damage = 0;
            p.Weapon = WeaponDevastorMk1;
            p.Angle = c.angle;
            p.DrawnAngle = c.angle;
            p.Power = c.power;
            // Each case logs to a fresh temporary file so the offsets taken at idle 0 and idle 1
            // bracket only this press.
            std::FILE* log = std::tmpfile();
            ASSERT_NE(log, nullptr);
            long pressAt = -1, nextReadAt = -1;
            feeder.onIdle = [&](int idle) {
                // Flushing first makes ftell count every call written so far.
                std::fflush(log);
                if (idle == 0) pressAt = std::ftell(log);
                if (idle == 1) nextReadAt = std::ftell(log);
            };
            Host().soundLog = log;
            // Nothing to fire: the turn ends on the message, without a shot.
            Turn({c.key}, true);
            Host().soundLog = nullptr;
            ASSERT_GE(pressAt, 0);
            ASSERT_GT(nextReadAt, pressAt);
            std::string text(static_cast<size_t>(nextReadAt - pressAt), '\0');
            std::fseek(log, pressAt, SEEK_SET);
            ASSERT_EQ(std::fread(&text[0], 1, text.size(), log), text.size());
            std::fclose(log);

            std::vector<std::string> calls;
            std::istringstream lines(text);
            // Only the text after each line's first space is compared.
            for (std::string line; std::getline(lines, line);) calls.push_back(line.substr(line.find(' ') + 1));
            std::vector<std::string> expected;
            for (const std::string& call : c.calls)
                if (sound != 0 || call.rfind("Tone", 0) != 0) expected.push_back(call);
            expected.push_back("Silence");
            EXPECT_EQ(calls, expected) << "sound " << int(sound) << ", angle " << int(c.angle) << ", power " << c.power
                                       << ", scan " << int(c.key.scan);
        }
    }
}

// A human turn takes one pass even when the round is already decided, and
// then hands the turn back undecided.
TEST_F(ControlPanel, TurnStopsOnceOneTankIsLeft) {
    // With one of two tanks destroyed the turn runs one pass: Up takes power to 501, then the turn
    // returns Continue without reading a Fire.
    DestroyedCount = 1;
    PlayerRecord& p = PlayerTable[0];
    p.Power = 500;
    EXPECT_EQ(Turn({kUp}), TurnOutcome::Continue);
    EXPECT_EQ(feeder.idles, 1);
    EXPECT_EQ(p.Power, 501);
}

// Each specials path decides the turn without a shot: the ammunition stays at 5 and the turn reads
// exactly its queued keys.
TEST_F(ControlPanel, SpecialsDecideTheTurnWithoutAShot) {
    const struct {
        std::vector<host::BiosKey> keys;
        TurnOutcome outcome;
    } cases[] = {
        // Repair the hull, then leave Repair Tank: the turn is used up.
        {{Letter('s'), Letter('r'), Letter('h'), kEsc}, TurnOutcome::TurnOver},
        {{Letter('s'), Letter('e'), Letter('y')}, TurnOutcome::EndRound},
        {{Letter('s'), Letter('n'), Letter('y')}, TurnOutcome::EndGame},
    };
    for (const auto& c : cases) {
        PlayerRecord& p = PlayerTable[0];
        p.Damage = 3;
        p.Credits = 500;
        p.Weapon = WeaponDevastorMk1;
        p.Ammo[WeaponDevastorMk1] = 5;
        feeder.idles = 0;
        feeder.keys.assign(c.keys.begin(), c.keys.end());
        feeder.useFallback = false;  // a further key read would be a fault
        feeder.Install(Host());
        ShowTurnDisplay(0, false);
        CurrentPlayer = 0;
        EXPECT_EQ(HumanTurn(0, false), c.outcome);
        EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 5);
        EXPECT_EQ(feeder.idles, static_cast<int>(c.keys.size()));
    }
}

// Leaving the specials with Esc keeps the turn open, so the fallback Fire then shoots and spends
// one unit.
TEST_F(ControlPanel, SpecialsCancelledKeepsTheTurn) {
    PlayerRecord& p = PlayerTable[0];
    p.Ammo[WeaponDevastorMk1] = 5;
    p.Weapon = WeaponDevastorMk1;
    // Specials, leave it with Esc, then Fire.
    EXPECT_EQ(Turn({Letter('s'), kEsc}), TurnOutcome::TurnOver);
    EXPECT_EQ(p.Ammo[WeaponDevastorMk1], 4);
}

}  // namespace
