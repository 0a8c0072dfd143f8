/*
 * Converts SDL key presses into BIOS key entries: a scan code, a character and the shift-state
 * bytes. KeyFromKeydown tries, in order, the named keys by keycode, the keypad with Num Lock off,
 * left Alt combinations, then Ctrl with a letter; anything else is left for the character that
 * SDL_TEXTINPUT brings, with only its scan code filled in now. PcScanCode goes by physical key and
 * BiosFlags by modifiers, both used here and by the game controllers.
 */
#include "window/keys.h"

#include "host/cp437.h"

namespace host {

namespace {

struct SpecialKey {
    SDL_Keycode sym;
    uint8_t ascii;
    uint8_t scan;
};

// Keys that type no character of their own.
const SpecialKey kSpecialKeys[] = {
    {SDLK_RETURN, 13, 0x1C},   {SDLK_KP_ENTER, 13, 0x1C}, {SDLK_ESCAPE, 27, 0x01}, {SDLK_TAB, 9, 0x0F},
    {SDLK_BACKSPACE, 8, 0x0E}, {SDLK_UP, 0, 0x48},        {SDLK_DOWN, 0, 0x50},    {SDLK_LEFT, 0, 0x4B},
    {SDLK_RIGHT, 0, 0x4D},     {SDLK_HOME, 0, 0x47},      {SDLK_END, 0, 0x4F},     {SDLK_PAGEUP, 0, 0x49},
    {SDLK_PAGEDOWN, 0, 0x51},  {SDLK_INSERT, 0, 0x52},    {SDLK_DELETE, 0, 0x53},  {SDLK_F1, 0, 0x3B},
    {SDLK_F2, 0, 0x3C},        {SDLK_F3, 0, 0x3D},        {SDLK_F4, 0, 0x3E},      {SDLK_F5, 0, 0x3F},
    {SDLK_F6, 0, 0x40},        {SDLK_F7, 0, 0x41},        {SDLK_F8, 0, 0x42},      {SDLK_F9, 0, 0x43},
    {SDLK_F10, 0, 0x44},
};

// The keypad's second meaning while Num Lock is off.
const SpecialKey kKeypadKeys[] = {
    {SDLK_KP_8, 0, 0x48}, {SDLK_KP_2, 0, 0x50}, {SDLK_KP_4, 0, 0x4B}, {SDLK_KP_6, 0, 0x4D}, {SDLK_KP_7, 0, 0x47},
    {SDLK_KP_1, 0, 0x4F}, {SDLK_KP_9, 0, 0x49}, {SDLK_KP_3, 0, 0x51}, {SDLK_KP_0, 0, 0x52}, {SDLK_KP_PERIOD, 0, 0x53},
};

}  // namespace

uint8_t PcScanCode(SDL_Scancode sc) {
    // SDL's 1..9 and the PC's are both contiguous: SDL_SCANCODE_5 gives 0x02 + 4 = 0x06.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
    // F1..F10 run on together (F3 gives 0x3D); F11 and F12 do not continue the run and are listed
    // below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1));
    static const uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
    };
    // SDL's letters are contiguous, so the table is indexed from A.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return kLetters[sc - SDL_SCANCODE_A];
    switch (sc) {
        case SDL_SCANCODE_0: return 0x0B;
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN: return 0x1C;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: return 0x35;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        // Keys the PC lacks give 0, which KeyFromKeydown then passes on as is.
        default: return 0;
    }
}

void BiosFlags(uint16_t mod, BiosKey& key) {
    // Both bytes are cleared first, so no state from an earlier key remains.
    key.flags17 = 0;
    key.flags18 = 0;
    // KMOD_SHIFT is either Shift, so a left Shift sets this bit and the next one.
    if (mod & KMOD_SHIFT) key.flags17 |= kShiftFlag;
    if (mod & KMOD_LSHIFT) key.flags17 |= 0x02;
    if (mod & KMOD_CTRL) key.flags17 |= 0x04;
    if (mod & KMOD_ALT) key.flags17 |= kAltFlag;
    if (mod & KMOD_LCTRL) key.flags18 |= 0x01;
    if (mod & KMOD_LALT) key.flags18 |= 0x02;
}

KeyRoute KeyFromKeydown(const SDL_Keysym& keysym, BiosKey& key) {
    const uint16_t mod = keysym.mod;
    BiosFlags(mod, key);
    key.ascii = 0;
    key.scan = 0;
    // Matched by keycode, so these follow the layout, not the physical key; the flags were set
    // above and stay.
    for (const SpecialKey& s : kSpecialKeys) {
        if (s.sym != keysym.sym) continue;
        key.ascii = s.ascii;
        key.scan = s.scan;
        // Shift+Tab is an extended key of its own.
        if (s.sym == SDLK_TAB && (mod & KMOD_SHIFT)) key.ascii = 0;
        return KeyRoute::Key;
    }
    // With Num Lock on, keypad keys fall through to Text and the digit arrives as a character.
    if (!(mod & KMOD_NUM)) {
        for (const SpecialKey& s : kKeypadKeys) {
            if (s.sym != keysym.sym) continue;
            key.scan = s.scan;
            return KeyRoute::Key;
        }
    }
    const uint8_t scan = PcScanCode(keysym.scancode);
    const bool letter = keysym.sym >= SDLK_a && keysym.sym <= SDLK_z;
    // Right Alt is AltGr on many layouts, which types characters.
    if ((mod & KMOD_LALT) && scan != 0 && scan < 0x3B) {
        key.scan = scan;
        return KeyRoute::Key;
    }
    if ((mod & KMOD_CTRL) && !(mod & KMOD_RALT) && letter) {
        // The letter's place in the alphabet: Ctrl+C gives 'c' - 'a' + 1 = 3. The letter comes
        // from the layout's keycode, the scan code from the physical key.
        key.ascii = static_cast<uint8_t>(keysym.sym - SDLK_a + 1);
        key.scan = scan;
        return KeyRoute::Key;
    }
    // The character is still to come; this function never answers None.
    key.scan = scan;
    return KeyRoute::Text;
}

}  // namespace host
