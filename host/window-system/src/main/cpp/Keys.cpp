/*
 * Translates keyboard input between four numberings: X keysyms, evdev key codes, Windows virtual
 * keys and the key codes that Java receives. Virtual keys are the hub: a keysym or an evdev code
 * is first turned into one, and keyCodeOfVirtualKey then maps that to the Java-side code. An
 * extended flag travels with the virtual key to tell apart keys that share one, such as the two
 * Enter keys. The functions keep no state and use 0 or a default value for input they do not know.
 */
#include "host/windowsystem/Keys.h"

#include <array>
#include <utility>

namespace host::windowsystem {
namespace {

// Virtual keys (Windows' values).
enum : int {
    // Unscoped and based on int, so that the names mix with character literals and arithmetic.
    // Letters and digits need no names, since their virtual keys equal their ASCII codes, and for
    // runs such as the function keys only the first is named: VK_F1 + 4 is F5.
    VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
    VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
    VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_SNAPSHOT = 44, VK_INSERT = 45,
    VK_DELETE = 46, VK_LWIN = 91, VK_RWIN = 92, VK_APPS = 93, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 106, VK_ADD = 107,
    VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111, VK_F1 = 0x70, VK_NUMLOCK = 144,
    VK_SCROLL = 145, VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163, VK_LMENU = 164,
    VK_RMENU = 165, VK_BROWSER_BACK = 166, VK_VOLUME_MUTE = 173, VK_VOLUME_DOWN = 174, VK_VOLUME_UP = 175,
    VK_MEDIA_NEXT_TRACK = 176, VK_MEDIA_PREV_TRACK = 177, VK_MEDIA_STOP = 178, VK_MEDIA_PLAY_PAUSE = 179,
    VK_LAUNCH_MAIL = 180, VK_OEM_1 = 186, VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189,
    VK_OEM_PERIOD = 190, VK_OEM_2 = 191, VK_OEM_3 = 192, VK_OEM_4 = 219, VK_OEM_5 = 220, VK_OEM_6 = 221,
    VK_OEM_7 = 222, VK_OEM_102 = 226, VK_PLAY = 250, VK_ZOOM = 251,
};

} // namespace

// Runs of consecutive virtual keys are shifted by a constant, and the rest go through the switch.
// The extended flag matters for VK_RETURN and VK_DIVIDE only. Keys without a case, such as
// VK_NUMLOCK or VK_LWIN, give 0.
int keyCodeOfVirtualKey(int vk, bool extended)
{
    // 'A' is 65 and gives 1, 'Z' is 90 and gives 26.
    if (vk >= 'A' && vk <= 'Z') {
        return vk - 64;
    }
    // Continues after the letters: '0' is 48 and gives 27, '9' is 57 and gives 36.
    if (vk >= '0' && vk <= '9') {
        return vk - 21;
    }
    // VK_NUMPAD0 is 96 and gives 82, the numpad 9 is 105 and gives 91.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        return vk - 14;
    }
    // Covers F1 to F24: 112 gives 151 and 135 gives 174.
    if (vk >= VK_F1 && vk <= VK_F1 + 23) {
        return vk + 39;
    }
    // Virtual keys 166 to 172 become 203 to 209. The run stops before VK_VOLUME_MUTE at 173, whose
    // code breaks the pattern and stands in the switch.
    if (vk >= VK_BROWSER_BACK && vk <= VK_BROWSER_BACK + 6) {
        return vk + 37;
    }
    switch (vk) {
    case VK_BACK: return 127;
    case VK_TAB: return 126;
    case VK_CLEAR: return 150;
    case VK_RETURN: return extended ? 94 : 124;
    // The generic modifier keys count as the left ones; the right-hand codes come only from the
    // side-specific virtual keys, whatever the extended flag says.
    case VK_SHIFT: case VK_LSHIFT: return 115;
    case VK_RSHIFT: return 116;
    case VK_CONTROL: case VK_LCONTROL: return 117;
    case VK_RCONTROL: return 118;
    case VK_MENU: case VK_LMENU: return 119;
    case VK_RMENU: return 120;
    case VK_PAUSE: return 183;
    case VK_CAPITAL: return 122;
    case VK_ESCAPE: return 130;
    case VK_SPACE: return 125;
    case VK_PRIOR: return 146;
    case VK_NEXT: return 147;
    case VK_END: return 149;
    case VK_HOME: return 148;
    case VK_LEFT: return 144;
    case VK_UP: return 142;
    case VK_RIGHT: return 145;
    case VK_DOWN: return 143;
    case VK_INSERT: return 129;
    case VK_DELETE: return 128;
    case VK_APPS: return 137;
    case VK_MULTIPLY: return 98;
    case VK_ADD: return 95;
    case VK_SUBTRACT: return 96;
    case VK_DIVIDE: return extended ? 97 : 51;
    case VK_VOLUME_MUTE: return 188;
    case VK_VOLUME_DOWN: return 187;
    case VK_VOLUME_UP: return 186;
    case VK_MEDIA_NEXT_TRACK: return 184;
    case VK_MEDIA_PREV_TRACK: return 185;
    case VK_MEDIA_STOP: return 182;
    case VK_MEDIA_PLAY_PAUSE: return 192;
    case VK_LAUNCH_MAIL: return 210;
    case VK_LAUNCH_MAIL + 1: return 211;
    case VK_LAUNCH_MAIL + 2: return 212;
    case VK_LAUNCH_MAIL + 3: return 213;
    case VK_OEM_1: return 193;
    case VK_OEM_PLUS: return 47;
    case VK_OEM_COMMA: return 48;
    case VK_OEM_MINUS: return 49;
    case VK_OEM_PERIOD: return 50;
    case VK_OEM_2: return 194;
    case VK_OEM_3: return 195;
    case VK_OEM_4: return 196;
    case VK_OEM_5: return 197;
    case VK_OEM_6: return 198;
    case VK_OEM_7: return 199;
    case VK_OEM_7 + 1: return 200;
    case VK_OEM_102: return 201;
    case VK_PLAY: return 181;
    case VK_ZOOM: return 191;
    default: return 0;
    }
}

// Tries the contiguous ranges first and then searches the table. The result depends on the keysym
// alone, so the caller's choice of shift level decides it: '1' is found, while '!' is not listed
// and gives a default VirtualKey.
VirtualKey virtualKeyOfKeysym(uint32_t keysym)
{
    // Lower and upper case letters are the same key, and virtual keys use the upper case code: 'q'
    // (113) becomes 'Q' (81).
    if (keysym >= 'a' && keysym <= 'z') {
        return {static_cast<int>(keysym - 'a' + 'A')};
    }
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) {
        return {static_cast<int>(keysym)};
    }
    // For example KP_7, 0xFFB7, becomes 0x60 + 7 = 103, which keyCodeOfVirtualKey turns into 89.
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) { // KP_0 .. KP_9
        return {static_cast<int>(VK_NUMPAD0 + (keysym - 0xFFB0))};
    }
    // For example F5, 0xFFC2, becomes 0x70 + 4 = 116, which keyCodeOfVirtualKey turns into 155.
    if (keysym >= 0xFFBE && keysym <= 0xFFBE + 23) { // F1 .. F24
        return {static_cast<int>(VK_F1 + (keysym - 0xFFBE))};
    }
    // keysym, virtual key, extended
    static constexpr struct {
        // The flag follows Windows, where the separate navigation keys are extended and their
        // numpad twins are not: 0xFF50 (Home) has it, 0xFF95 (KP_Home) has not. 0xFF0D and 0xFF8D
        // are both VK_RETURN, and only the flag leads them to 124 and 94. 0xFE20 is what X reports
        // for Tab with Shift held, hence a second row for VK_TAB.
        uint32_t keysym;
        int vk;
        bool extended;
    } table[] = {
        {0xFF08, VK_BACK, false},        {0xFF09, VK_TAB, false},          {0xFE20, VK_TAB, false},
        {0xFF0B, VK_CLEAR, false},       {0xFF0D, VK_RETURN, false},       {0xFF8D, VK_RETURN, true},
        {0xFF13, VK_PAUSE, false},       {0xFF14, VK_SCROLL, false},       {0xFF15, VK_SNAPSHOT, false},
        {0xFF1B, VK_ESCAPE, false},      {0x0020, VK_SPACE, false},        {0xFF50, VK_HOME, true},
        {0xFF51, VK_LEFT, true},         {0xFF52, VK_UP, true},            {0xFF53, VK_RIGHT, true},
        {0xFF54, VK_DOWN, true},         {0xFF55, VK_PRIOR, true},         {0xFF56, VK_NEXT, true},
        {0xFF57, VK_END, true},          {0xFF61, VK_SNAPSHOT, true},      {0xFF63, VK_INSERT, true},
        {0xFF67, VK_APPS, true},         {0xFF7F, VK_NUMLOCK, true},       {0xFFFF, VK_DELETE, true},
        {0xFF95, VK_HOME, false},        {0xFF96, VK_LEFT, false},         {0xFF97, VK_UP, false},
        {0xFF98, VK_RIGHT, false},       {0xFF99, VK_DOWN, false},         {0xFF9A, VK_PRIOR, false},
        {0xFF9B, VK_NEXT, false},        {0xFF9C, VK_END, false},          {0xFF9D, VK_CLEAR, false},
        {0xFF9E, VK_INSERT, false},      {0xFF9F, VK_DELETE, false},       {0xFFAA, VK_MULTIPLY, false},
        {0xFFAB, VK_ADD, false},         {0xFFAC, VK_SEPARATOR, false},    {0xFFAD, VK_SUBTRACT, false},
        {0xFFAE, VK_DECIMAL, false},     {0xFFAF, VK_DIVIDE, true},        {0xFFE1, VK_SHIFT, false},
        {0xFFE2, VK_SHIFT, false},       {0xFFE3, VK_CONTROL, false},      {0xFFE4, VK_CONTROL, true},
        {0xFFE5, VK_CAPITAL, false},     {0xFFE9, VK_MENU, false},         {0xFFEA, VK_MENU, true},
        {0xFE03, VK_MENU, true},         {0xFFEB, VK_LWIN, true},          {0xFFEC, VK_RWIN, true},
        {0x003B, VK_OEM_1, false},       {0x003D, VK_OEM_PLUS, false},     {0x002C, VK_OEM_COMMA, false},
        {0x002D, VK_OEM_MINUS, false},   {0x002E, VK_OEM_PERIOD, false},   {0x002F, VK_OEM_2, false},
        {0x0060, VK_OEM_3, false},       {0x005B, VK_OEM_4, false},        {0x005C, VK_OEM_5, false},
        {0x005D, VK_OEM_6, false},       {0x0027, VK_OEM_7, false},        {0x003C, VK_OEM_102, false},
        {0x1008FF12, VK_VOLUME_MUTE, true}, {0x1008FF11, VK_VOLUME_DOWN, true}, {0x1008FF13, VK_VOLUME_UP, true},
        {0x1008FF17, VK_MEDIA_NEXT_TRACK, true}, {0x1008FF16, VK_MEDIA_PREV_TRACK, true},
        {0x1008FF15, VK_MEDIA_STOP, true}, {0x1008FF14, VK_MEDIA_PLAY_PAUSE, true},
        {0x1008FF19, VK_LAUNCH_MAIL, true},
    };
    for (const auto& row : table) {
        if (row.keysym == keysym) {
            return {row.vk, row.extended};
        }
    }
    return {};
}

// Goes by the position of the key and ignores the active layout: code 16 is 'Q' also where that
// key types another letter. The plain int has no extended flag, so code 28 (Enter) and code 96
// (keypad Enter) both give VK_RETURN. Unlike the keysym table, it tells left and right Shift,
// Control and Alt apart.
int usVirtualKeyOfEvdevCode(int code)
{
    // evdev codes 0 .. 127 of the US layout, then a few beyond.
    static constexpr std::array<int, 128> low = {
        0, VK_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', VK_OEM_MINUS, VK_OEM_PLUS, VK_BACK, VK_TAB,
        'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', VK_OEM_4, VK_OEM_6, VK_RETURN, VK_LCONTROL, 'A', 'S',
        'D', 'F', 'G', 'H', 'J', 'K', 'L', VK_OEM_1, VK_OEM_7, VK_OEM_3, VK_LSHIFT, VK_OEM_5, 'Z', 'X', 'C', 'V',
        'B', 'N', 'M', VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2, VK_RSHIFT, VK_MULTIPLY, VK_LMENU, VK_SPACE,
        VK_CAPITAL, VK_F1, VK_F1 + 1, VK_F1 + 2, VK_F1 + 3, VK_F1 + 4, VK_F1 + 5, VK_F1 + 6, VK_F1 + 7, VK_F1 + 8,
        VK_F1 + 9, VK_NUMLOCK, VK_SCROLL, VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9, VK_SUBTRACT,
        VK_NUMPAD0 + 4, VK_NUMPAD0 + 5, VK_NUMPAD0 + 6, VK_ADD, VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3,
        VK_NUMPAD0, VK_DECIMAL, 0, 0, VK_OEM_102, VK_F1 + 10, VK_F1 + 11, 0, 0, 0, 0, 0, 0, 0, VK_RETURN,
        VK_RCONTROL, VK_DIVIDE, VK_SNAPSHOT, VK_RMENU, 0, VK_HOME, VK_UP, VK_PRIOR, VK_LEFT, VK_RIGHT, VK_END,
        VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE, 0, VK_VOLUME_MUTE, VK_VOLUME_DOWN, VK_VOLUME_UP, 0, 0, 0,
        VK_PAUSE, 0, 0, 0, 0, 0, VK_LWIN, VK_RWIN, VK_APPS,
    };
    // The index is the evdev code itself, so an entry added or dropped in the middle shifts all
    // keys after it; codes without a virtual key hold a 0 to keep the place.
    if (code >= 0 && code < static_cast<int>(low.size())) {
        return low[static_cast<std::size_t>(code)];
    }
    // F13 to F24 are not next to F1 to F12 in evdev: 183 gives 112 + 12 = 124, and 194 gives 135.
    if (code >= 183 && code <= 194) { // F13 .. F24
        return VK_F1 + 12 + (code - 183);
    }
    switch (code) {
    case 163: return VK_MEDIA_NEXT_TRACK;
    case 164: return VK_MEDIA_PLAY_PAUSE;
    case 165: return VK_MEDIA_PREV_TRACK;
    case 166: return VK_MEDIA_STOP;
    default: return 0;
    }
}

// Gives the character for a key, or 0 when it has none here, as for arrows and keypad digits. Only
// a to z are folded to upper case; other characters come back as they are, so the result is
// unshifted only if the keysym was.
char16_t unshiftedCharacterOfKeysym(uint32_t keysym)
{
    if (keysym >= 'a' && keysym <= 'z') {
        return static_cast<char16_t>(keysym - 'a' + 'A');
    }
    // Keysyms in the two Latin-1 ranges equal their Unicode code points; the gap from 0x7F to 0x9F
    // holds control characters.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<char16_t>(keysym);
    }
    // Unicode keysyms.
    if (keysym >= 0x01000100 && keysym <= 0x0100FFFF) {
        // X encodes other characters as 0x01000000 plus the code point: 0x010020AC gives 0x20AC,
        // the euro sign. The range ends at 0xFFFF because the result is a single UTF-16 unit.
        return static_cast<char16_t>(keysym - 0x01000000);
    }
    switch (keysym) {
    // Backspace, Tab, Enter and Escape give their ASCII control characters, and keypad Enter gives
    // the same 13 as the main one.
    case 0xFF08: return 8;
    case 0xFF09: return 9;
    case 0xFF0D: case 0xFF8D: return 13;
    case 0xFF1B: return 27;
    default: return 0;
    }
}

} // namespace host::windowsystem
