/*
 * Draws the control panel, registers its buttons as input zones and runs a human player's turn on
 * them. DrawControlPanel has to run before HumanTurn, whose DialogLoop call asks for the ids
 * 100..113 of the zones registered there. Each button leads to a helper that checks its limit,
 * sounds a tone, changes PlayerTable[p] and redraws its field. The no-weapon flag comes in from
 * the caller, is replaced by each weapon change and decides what Fire does.
 */
#include "data/credits.h"
#include "data/tables.h"
#include "game/control_panel.h"

#include <cstdlib>
#include <string>

#include "ballistics/ballistics.h"
#include "battlefield/sky.h"
#include "battlefield/tanks.h"
#include "panel/fields.h"
#include "shop/shop_menu.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/graphics.h"
#include "ui/input.h"
#include "ui/sound.h"
#include "ui/text.h"

namespace {

const char* const kNoticePrefix = "Gorvanta ";
const char* const kNoticeDate = "03/26";
// The credits field holds 15 characters; text past the screen's edge would
// wrap round into the row below, across the other fields.
constexpr size_t kCreditFieldChars = 15;

// Ids run without a gap from 100 to 113, and HumanTurn hands DialogLoop the first and the last, so
// a new button needs an id inside that range or a changed call.
enum PanelButton : uint8_t {
    kAngleMinus10 = 100,
    kAngleMinus1 = 101,
    kAnglePlus1 = 102,
    kAnglePlus10 = 103,
    kPowerMin = 104,
    kPowerMinus10 = 105,
    kPowerMinus1 = 106,
    kPowerPlus1 = 107,
    kPowerPlus10 = 108,
    kPowerMax = 109,
    kWeaponPrevious = 110,
    kWeaponNext = 111,
    kFire = 112,
    kSpecials = 113,
};

// One button: its corners, the key text RegisterZone gets (nullptr registers kKeyEnter instead)
// and a style that is passed on unchanged.
struct ButtonRow {
    uint8_t id;
    int16_t x1, y1, x2, y2;
    const char* key;
    uint8_t style;
};

const ButtonRow kButtons[] = {
    {kAngleMinus10, 5, 184, 16, 194, "\x1b\x1b", 3},
    {kAngleMinus1, 18, 184, 29, 194, "\x1b", 3},
    {kAnglePlus1, 49, 184, 60, 194, "\x1a", 3},
    {kAnglePlus10, 62, 184, 73, 194, "\x1a\x1a", 3},
    {kPowerMin, 79, 184, 90, 194, "Pos1", 1},
    {kPowerMinus10, 92, 184, 103, 194, "\x19\x19", 3},
    {kPowerMinus1, 105, 184, 116, 194, "\x19", 3},
    {kPowerPlus1, 136, 184, 147, 194, "\x18", 3},
    {kPowerPlus10, 149, 184, 160, 194, "\x18\x18", 3},
    {kPowerMax, 162, 184, 173, 194, "Ende", 1},
    {kWeaponPrevious, 179, 184, 190, 194, "Bild\x19", 3},
    {kWeaponNext, 258, 184, 269, 194, "Bild\x18", 3},
    {kFire, 275, 172, 314, 182, nullptr, 1},  // Enter
    {kSpecials, 275, 184, 314, 194, "S", 1},
};

struct Icon {
    uint8_t glyph;
    int16_t x, y;
};

// Each icon lies inside one of the first twelve buttons, in the same order, from x 7 in the button
// at 5..16 to x 260 in the one at 258..269; Fire and Specials get text labels instead.
const Icon kIcons[] = {
    {174, 7, 186},   {'<', 19, 186},  {'>', 52, 186},  {175, 64, 186},  {169, 81, 186}, {177, 94, 186},
    {178, 107, 186}, {173, 139, 186}, {176, 152, 186}, {170, 165, 186}, {31, 181, 186}, {30, 260, 186},
};

void SunkenFrame(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { DrawFrame3D(x1, y1, x2, y2, 0); }

// The settings the value fields are drawn with. HumanTurn restores them after each DialogLoop,
// whatever the loop left set.
void PanelTextState() {
    SelectFont(SmallFont);
    TextMode = 2;
    TextColour = kLabelColour;
}

// rec.Weapon indexes WeaponTable only when noWeapon is false, so in that case it must lie in 0..9.
void ShowWeaponField(const PlayerRecord& rec, bool noWeapon) {
    const std::string name = noWeapon ? std::string("None") : std::string(WeaponTable[rec.Weapon].WeaponName);
    DrawText(CentredOn(field::kWeapon.textX, name), field::kWeapon.textY, name);
}

// Weapon ids wrap from 9 to 0 and back.
int8_t StepWeapon(int8_t w, int step) { return static_cast<int8_t>((w + step + kWeaponCount) % kWeaponCount); }

// Accepts only steps of ±1 and ±10, and each only when the result stays within -90..90. A step
// that would pass the limit is ignored rather than clamped, so at 85 a +10 does nothing.
void ChangeAngle(uint8_t p, int step) {
    PlayerRecord& rec = PlayerTable[p];
    bool allowed = false;
    switch (step) {
        case -10: allowed = rec.Angle >= -80; break;
        case -1: allowed = rec.Angle > -90; break;
        case 1: allowed = rec.Angle < 90; break;
        case 10: allowed = rec.Angle <= 80; break;
        default: break;
    }
    if (!allowed) return;
    PlayTone(step == 10 || step == -10 ? 650 : 600);
    rec.Angle = static_cast<int8_t>(rec.Angle + step);
    DrawTank(p);
    // Set only after DrawTank returns, so during that redraw DrawnAngle still holds the previous
    // angle.
    rec.DrawnAngle = rec.Angle;
    ShowAngleField(rec.Angle);
}

// The limit is m (MaxPower of the damage), and with the Laser selected Power also may not pass its
// ammunition e. The ±1 and ±10 steps are ignored unless the result stays within 1..limit, so at
// Power 8 a -10 does nothing. Min and Max jump straight to 1 and to the limit: with m 473 and e
// 300, Max gives 300.
void ChangePower(uint8_t p, uint8_t button) {
    PlayerRecord& rec = PlayerTable[p];
    const int32_t m = MaxPower(rec.Damage);
    const int32_t e = rec.Ammo[WeaponLaser];
    const bool laser = rec.Weapon == WeaponLaser;
    const int32_t power = rec.Power;
    bool allowed = true;
    uint16_t hz = 500;
    int32_t next = power;
    switch (button) {
        case kPowerMin:
            hz = 575;
            next = 1;
            break;
        case kPowerMinus10:
            allowed = power >= 11;
            hz = 550;
            next = power - 10;
            break;
        case kPowerMinus1:
            allowed = power >= 2;
            hz = 500;
            next = power - 1;
            break;
        case kPowerPlus1:
            allowed = power < m && (!laser || power < e);
            hz = 500;
            next = power + 1;
            break;
        case kPowerPlus10:
            allowed = power < m - 9 && (!laser || power < e - 9);
            hz = 550;
            next = power + 10;
            break;
        case kPowerMax:
            hz = 575;
            next = m;
            if (laser && e < next) next = e;
            break;
        default: allowed = false; break;
    }
    if (!allowed) return;
    PlayTone(hz);
    Wait(10);
    rec.Power = static_cast<int16_t>(next);
    ShowPowerField(rec.Power);
}

// Returns the new no-weapon flag.
bool ChangeWeapon(uint8_t p, int step) {
    PlayerRecord& rec = PlayerTable[p];
    PlayTone(400);
    ClearField(field::kWeapon);
    Wait(10);
    rec.Weapon = StepWeapon(rec.Weapon, step);
    int k = 0;
    while (rec.Ammo[rec.Weapon] == 0 && k < kWeaponCount) {
        rec.Weapon = StepWeapon(rec.Weapon, step);
        ++k;
    }
    const bool noWeapon = k == kWeaponCount;
    ShowWeaponField(rec, noWeapon);
    // Kept as it was: docs/quirks.md, "The Laser's power is held to its energy alone".
    if (rec.Weapon == WeaponLaser) {
        if (rec.Power > rec.Ammo[WeaponLaser]) rec.Power = static_cast<int16_t>(rec.Ammo[WeaponLaser]);
    } else if (rec.Power > MaxPower(rec.Damage)) {
        rec.Power = MaxPower(rec.Damage);
    }
    PanelTextState();
    ShowPowerField(rec.Power);
    return noWeapon;
}

// The turn ends either way; a shot is fired before its ammunition is charged.
TurnOutcome Fire(uint8_t p, bool noWeapon) {
    if (!noWeapon) {
        FireShot(p);
        ChargeAmmunition(p);
    } else {
        MessageBox(56, 80, "Sorry, you have no weapon to fire. Next Player.");
    }
    return TurnOutcome::TurnOver;
}

}  // namespace

// Draws the notice at the top left and the first credit text. The credit text is descrambled on
// each call, cut to 15 characters and placed 2 pixels inside the credits field's value box.
void DrawTopBarTexts() {
    SelectFont(SmallFont);
    TextMode = 2;
    TextColour = kTitleColour;
    DrawText(10, 7, std::string(kNoticePrefix) + kNoticeDate);
    DrawText(static_cast<int16_t>(field::kCredits.value.x1 + 2), field::kCredits.textY,
             Descramble(ScrambledTexts[0]).substr(0, kCreditFieldChars));
}

// Paints the full 320 x 200 screen in the panel colour, frames every field and button group,
// registers the fourteen buttons and draws their icons and labels.
void DrawControlPanel() {
    FillBox(0, 0, 319, 199, kPanelColour);
    FrameField(field::kName);
    FrameField(field::kSwatch);
    FrameField(field::kHull);
    FrameField(field::kShield);
    FrameField(field::kWind);
    FrameField(field::kCredits);
    SunkenFrame(5, 21, 314, 167);  // battlefield
    FrameField(field::kAngle);
    SunkenFrame(5, 172, 73, 182);  // the angle's buttons
    FrameField(field::kPower);
    SunkenFrame(79, 172, 173, 182);  // the power's buttons
    FrameField(field::kWeapon);
    SunkenFrame(179, 172, 269, 182);  // the weapon's buttons

    for (const ButtonRow& b : kButtons)
        RegisterZone(b.id, b.x1, b.y1, b.x2, b.y2, b.key ? std::string(b.key) : kKeyEnter, b.style);

    SelectFont(LargeFont);
    TextMode = 2;
    TextColour = kIconColour;
    for (const Icon& icon : kIcons) DrawText(icon.x, icon.y, std::string(1, static_cast<char>(icon.glyph)));

    SelectFont(SmallFont);
    TextColour = kLabelColour;
    DrawText(31, 174, "Angle");
    DrawText(118, 174, "Power");
    DrawText(215, 174, "Weapon");
    DrawText(287, 174, "Fire");
    // The leading space keeps the S's place, and the next call draws the S there in the key
    // colour.
    DrawText(279, 186, " pecials");
    TextColour = kKeyColour;
    DrawText(279, 186, "S");

    DrawTopBarTexts();
}

// Clears the name, swatch, hull, wind and weapon fields. The swatch takes p's live tank colour,
// and the name is drawn in p's base colour.
void ShowTurnDisplay(uint8_t p, bool noWeapon) {
    const PlayerRecord& rec = PlayerTable[p];
    ClearField(field::kName, kNameFieldColour);
    ClearField(field::kSwatch, TankColour(p));
    ClearField(field::kHull);
    ClearField(field::kWind);
    ClearField(field::kWeapon);

    SelectFont(SmallFont);
    TextMode = 1;
    TextColour = BaseTankColour(p);
    const std::string name = rec.Name.Str();
    DrawText(CentredOn(field::kName.textX, name), field::kName.textY, name);

    TextMode = 2;
    TextColour = kLabelColour;
    ShowAngleField(rec.Angle);
    ShowPowerField(rec.Power);
    // Kept as it was: docs/quirks.md, "Two ways to show the hull".
    DrawText(field::kHull.textX, field::kHull.textY, HullText(rec.Damage));
    ShowShieldField(rec.Shield);
    // Shows only the wind's size, so Wind -7 appears as 7. Its sign picks the glyph pair drawn
    // after it, and calm wind takes the same pair as positive wind.
    DrawText(field::kWind.textX, field::kWind.textY, "Wind: " + NumberToText(std::abs(static_cast<int>(Wind)), 2));
    // Kept as it was: docs/quirks.md, "A calm round's arrow points right".
    DrawText(field::kWindArrowX, field::kWind.textY, Wind < 0 ? std::string("\x1b\x1c") : std::string("\x1c\x1a"));
    ShowCreditsField(rec.Credits);
    ShowWeaponField(rec, noWeapon);
}

// Handles one button per pass. It stops once a handler returns anything but Continue (Fire always
// gives TurnOver), or once DestroyedCount reaches PlayerCountInRange() - 1, for example 4 of 5
// tanks. The test follows each pass, so DialogLoop runs at least once even when that count has
// already been reached.
TurnOutcome HumanTurn(uint8_t p, bool noWeapon) {
    // Kept as it was: docs/quirks.md, "Keys typed ahead are lost".
    FlushKeyboard();
    TurnOutcome outcome = TurnOutcome::Continue;
    do {
        Silence();
        const uint8_t z = DialogLoop(kAngleMinus10, kSpecials);
        PanelTextState();
        switch (z) {
            case kAngleMinus10: ChangeAngle(p, -10); break;
            case kAngleMinus1: ChangeAngle(p, -1); break;
            case kAnglePlus1: ChangeAngle(p, 1); break;
            case kAnglePlus10: ChangeAngle(p, 10); break;
            case kPowerMin:
            case kPowerMinus10:
            case kPowerMinus1:
            case kPowerPlus1:
            case kPowerPlus10:
            case kPowerMax: ChangePower(p, z); break;
            case kWeaponPrevious: noWeapon = ChangeWeapon(p, -1); break;
            case kWeaponNext: noWeapon = ChangeWeapon(p, 1); break;
            case kFire: outcome = Fire(p, noWeapon); break;
            case kSpecials: outcome = SpecialsMenu(p); break;
            default: break;
        }
    } while (outcome == TurnOutcome::Continue && DestroyedCount < PlayerCountInRange() - 1);
    return outcome;
}
