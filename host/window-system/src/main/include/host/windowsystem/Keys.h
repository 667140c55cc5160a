#pragma once

// Keys as the Java side knows them: Windows virtual keys and the system's own
// key codes. X key events are translated here: the level-0 keysym gives the
// virtual key, the evdev code (X keycode − 8) the physical key of the US
// layout.

#include <cstdint>

namespace host::windowsystem {

// The system's key code of a Windows virtual key; `extended` picks the numeric
// pad forms of Return and Divide. 0 for keys without a code.
int keyCodeOfVirtualKey(int virtualKey, bool extended);

// The virtual key Windows reports for a level-0 X keysym, 0 when none.
// `extended` is set for the keys Windows flags as extended (right-hand
// control and Alt, the navigation block, numeric pad Enter and Divide).
struct VirtualKey {
    int code = 0;
    bool extended = false;
};
VirtualKey virtualKeyOfKeysym(uint32_t keysym);

// The virtual key at the physical position of an evdev key code in the US
// layout, 0 when none.
int usVirtualKeyOfEvdevCode(int evdevCode);

// The character the key gives without modifiers, as Windows answers it:
// letters upper-case, Latin-1 and other BMP keysyms as their code point,
// 0 when the keysym has none.
char16_t unshiftedCharacterOfKeysym(uint32_t keysym);

} // namespace host::windowsystem
