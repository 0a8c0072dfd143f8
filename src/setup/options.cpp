/*
 * Runs the Options dialog over the global GameOptions. Each row is one kRows entry that ties a
 * dialog zone to a Field, its screen places and its range. DialogLoop returns a zone and RowOfZone
 * maps it back to its row. The two toggled fields change in place, while the others go through
 * EditNumber, which clamps, stores and redraws. Save writes the fields in file order through
 * OptionBytes and the host's SaveConfig.
 */
#include "setup/options.h"

#include <cstdio>
#include <string>

#include "core/state.h"
#include "data/tables.h"
#include "host/host.h"
#include "ui/dialog.h"
#include "ui/boxes.h"
#include "ui/edit.h"
#include "ui/graphics.h"
#include "ui/text.h"

namespace {

// The dialog's buttons, in the zone table: one a row, then Save and Okay.
enum OptionsZone : uint8_t {
    kSlopeRow = 20,
    kUpperRow = 21,
    kLowerRow = 22,
    kWindRow = 23,
    kReboundRow = 24,
    kCrumbleRow = 25,
    kGravityRow = 26,
    kTimeOfDayRow = 27,
    kSpeedRow = 28,
    kSoundRow = 29,
    kSaveOptions = 30,
    kOptionsOkay = 31,
};

enum class Field { Slope, Upper, Lower, Wind, Speed, Rebound, Crumble, Gravity, TimeOfDay, Sound };

struct OptionRow {
    OptionsZone zone;
    const char* key;
    const char* label;
    int hot;            // place of the hot-key letter in the label
    int16_t labelX, y;  // the label; y is also the value's text line
    int16_t buttonX1, buttonY1, buttonX2, buttonY2;
    bool right;  // right column
    Field field;
    uint8_t maxTyped;
    int32_t min, max;
};

// Rows are found by zone, not by place, so their order only sets the order of registering and
// drawing. maxTyped is 0 for Time of Day and Sound because they are cycled, never typed.
const OptionRow kRows[] = {
    {kSlopeRow, "F", "Slope factor (0-10)", 6, 24, 64, 15, 62, 107, 72, false, Field::Slope, 2, 0, 10},
    {kUpperRow, "U", "Upper Border (32-164)", 0, 20, 79, 15, 77, 107, 87, false, Field::Upper, 3, 32, 164},
    {kLowerRow, "L", "Lower Border (32-164)", 0, 20, 94, 15, 92, 107, 102, false, Field::Lower, 3, 32, 164},
    {kWindRow, "W", "Maximal Wind (0-20)", 8, 24, 109, 15, 107, 107, 117, false, Field::Wind, 2, 0, 20},
    {kReboundRow, "R", "Rebound Percent", 0, 183, 64, 165, 62, 257, 72, true, Field::Rebound, 3, 0, 100},
    {kCrumbleRow, "C", "Crumble Percent", 0, 183, 79, 165, 77, 257, 87, true, Field::Crumble, 3, 0, 100},
    {kGravityRow, "G", "Gravity in m/s\xFD (0-99)", 0, 169, 94, 165, 92, 257, 102, true, Field::Gravity, 2, 0, 99},
    {kTimeOfDayRow, "T", "Time of Day", 0, 191, 109, 165, 107, 257, 117, true, Field::TimeOfDay, 0, 0, 4},
    {kSpeedRow, "P", "Speed (0-255)", 1, 36, 124, 15, 122, 107, 132, false, Field::Speed, 3, 0, 255},
    {kSoundRow, "O", "Sound", 1, 203, 124, 165, 122, 257, 132, true, Field::Sound, 0, 0, 1},
};

// Null for a zone without a row, such as Save or Okay.
const OptionRow* RowOfZone(uint8_t zone) {
    for (const OptionRow& r : kRows)
        if (r.zone == zone) return &r;
    return nullptr;
}

int32_t GetValue(Field f) {
    switch (f) {
        case Field::Slope: return GameOptions.SlopeFactor;
        case Field::Upper: return GameOptions.UpperBorder;
        case Field::Lower: return GameOptions.LowerBorder;
        case Field::Wind: return GameOptions.MaximalWind;
        case Field::Speed: return GameOptions.Speed;
        case Field::Rebound: return GameOptions.ReboundPercent;
        case Field::Crumble: return GameOptions.CrumblePercent;
        case Field::Gravity: return GameOptions.Gravity;
        case Field::TimeOfDay: return GameOptions.TimeOfDay;
        case Field::Sound: return GameOptions.Sound;
    }
    // Reached only if f holds a value outside the enum.
    return 0;
}

// value is already inside the field's range.
void SetValue(Field f, int32_t value) {
    switch (f) {
        case Field::Slope: GameOptions.SlopeFactor = static_cast<int8_t>(value); break;
        case Field::Upper: GameOptions.UpperBorder = static_cast<int16_t>(value); break;
        case Field::Lower: GameOptions.LowerBorder = static_cast<int16_t>(value); break;
        case Field::Wind: GameOptions.MaximalWind = static_cast<int8_t>(value); break;
        case Field::Speed: GameOptions.Speed = static_cast<uint8_t>(value); break;
        case Field::Rebound: GameOptions.ReboundPercent = static_cast<int16_t>(value); break;
        case Field::Crumble: GameOptions.CrumblePercent = static_cast<int16_t>(value); break;
        case Field::Gravity: GameOptions.Gravity = static_cast<int16_t>(value); break;
        case Field::TimeOfDay: GameOptions.TimeOfDay = static_cast<uint8_t>(value); break;
        case Field::Sound: GameOptions.Sound = static_cast<uint8_t>(value); break;
    }
}

// Values are written at x 118 in the left column and 268 in the right, inside the frames drawn at
// 115 and 265.
int16_t ValueX(const OptionRow& r) { return r.right ? 268 : 118; }

void DrawValue(const OptionRow& r) {
    TextMode = 2;
    TextColour = kLabelColour;
    if (r.field == Field::TimeOfDay) {
        // A file may hold any byte; "Random" is what the sky makes of those.
        const std::string name = TimeOfDayNames[TimeOfDayInRange()];
        // Time of Day's name is centred on x 286 in its frame; the On and Off texts below are
        // placed by hand.
        DrawText(CentredOn(286, name), 109, name);
    } else if (r.field == Field::Sound) {
        if (GameOptions.Sound != 0)
            DrawText(282, 124, "On");
        else
            DrawText(280, 124, "Off");
    } else {
        DrawText(ValueX(r), r.y, NumberToText(GetValue(r.field), 0));
    }
}

// Blanks from two pixels left of ValueX to 38 pixels past that, and from one row above the text to
// seven below, so a shorter value leaves none of the old digits.
void ClearValue(const OptionRow& r) {
    const int16_t x1 = r.right ? 266 : 116;
    FillBox(x1, static_cast<int16_t>(r.y - 1), static_cast<int16_t>(x1 + 38), static_cast<int16_t>(r.y + 7),
            kPanelColour);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void EditNumber(const OptionRow& r) {
    std::string text = NumberToText(GetValue(r.field), 0);
    // Kept as it was: docs/quirks.md, "An option's text is cut to three characters, and Esc still clamps".
    if (text.size() > 3) text.resize(3);
    TextMode = 2;
    int32_t value = GetValue(r.field);
    // A false return from EditText takes the typed text; otherwise value keeps the old setting.
    // Either way it is clamped, so typing 50 for Slope stores 10.
    if (!EditText(ValueX(r), r.y, text, r.maxTyped, 81, 8)) value = TextToNumber(text);
    SetValue(r.field, Clamp(value, r.min, r.max));
    ClearValue(r);
    DrawValue(r);
}

// Low byte first: 300 becomes 0x2C then 0x01, and -1 becomes 0xFF 0xFF.
void AppendLE16(std::string& out, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

// The options block in file order, little-endian whatever the machine.
std::string OptionBytes() {
    const GameOptionsBlock& o = GameOptions;
    std::string b;
    // Twelve fields, five of them two bytes wide, make the 17 bytes that SaveOptions writes.
    // PlayerCount and RoundCount are saved even though this dialog does not edit them.
    b += static_cast<char>(o.TimeOfDay);
    b += static_cast<char>(o.SlopeFactor);
    AppendLE16(b, o.UpperBorder);
    AppendLE16(b, o.LowerBorder);
    b += static_cast<char>(o.PlayerCount);
    b += static_cast<char>(o.RoundCount);
    AppendLE16(b, o.Gravity);
    AppendLE16(b, o.CrumblePercent);
    AppendLE16(b, o.ReboundPercent);
    b += static_cast<char>(o.MaximalWind);
    b += static_cast<char>(o.Speed);
    b += static_cast<char>(o.Sound);
    return b;
}

}  // namespace

bool SaveOptions() {
    const std::string bytes = OptionBytes();
    // True only as far as SaveConfig reports success.
    return host::Current().SaveConfig(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

void OptionsDialog() {
    uint8_t* saved = OpenDialogBox("Options", 10, 37, 310, 162, kPanelColour);
    DrawDialogTitle(15, 42, 305, 52, 146, "Options");
    // Five rows, y 62 to 122 in steps of 15, each with a value frame in both columns; the left
    // column's bottom frame holds Speed and the right's holds Sound.
    for (int16_t y = 62; y <= 122; y = static_cast<int16_t>(y + 15)) {
        DrawFrame3D(115, y, 155, static_cast<int16_t>(y + 10), 0);
        DrawFrame3D(265, y, 305, static_cast<int16_t>(y + 10), 0);
    }
    for (const OptionRow& r : kRows) RegisterZone(r.zone, r.buttonX1, r.buttonY1, r.buttonX2, r.buttonY2, r.key, 1);
    RegisterZone(kSaveOptions, 15, 147, 155, 157, "S", 1);
    RegisterZone(kOptionsOkay, 165, 147, 305, 157, kKeyEnter, 1);

    for (const OptionRow& r : kRows) DrawHotLabel(r.labelX, r.y, r.label, r.hot);
    DrawHotLabel(61, 149, "Save Options", 0);
    TextColour = kLabelColour;
    DrawText(227, 149, "Okay");
    for (const OptionRow& r : kRows) DrawValue(r);

    for (;;) {
        // Kept as it was: docs/quirks.md, "Not every dialog closes on Esc".
        const uint8_t c = DialogLoop(kSlopeRow, kOptionsOkay);
        // Only Okay leaves the loop; Save keeps the dialog open and reports the result in a
        // message box.
        if (c == kOptionsOkay) break;
        if (c == kSaveOptions) {
            const bool written = SaveOptions();
            TextMode = 2;
            MessageBox(25, 30, written ? "Options saved." : "Error while saving options.");
            continue;
        }
        const OptionRow* r = RowOfZone(c);
        // A zone with no row changes nothing.
        if (!r) continue;
        if (r->field == Field::TimeOfDay) {
            // Cycles 0 to 4 and back to 0; a value above 4 read from a file also goes to 0.
            GameOptions.TimeOfDay = GameOptions.TimeOfDay >= 4 ? 0 : static_cast<uint8_t>(GameOptions.TimeOfDay + 1);
        } else if (r->field == Field::Sound) {
            GameOptions.Sound = GameOptions.Sound == 0 ? 1 : 0;
        } else {
            EditNumber(*r);
            // EditNumber clears and redraws the value itself, so the redraw below is skipped.
            continue;
        }
        ClearValue(*r);
        DrawValue(*r);
    }
    CloseDialogBox(10, 37, saved);
}
