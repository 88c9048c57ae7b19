// The character translation of the US keyboard layout, the way a Windows
// layout translates a key with Shift, Ctrl and Alt held: the fallback of every
// platform, and the base a platform's own layout is measured against.
#pragma once

#include "input/input_platform.h"

namespace tarn::input {

// What the US layout gives for a set 1 scan code of the main block (1 to
// 127) with those modifiers; 0 for no character. Shift gives capitals and
// the upper symbols; Ctrl with a letter gives its control code (1 to 26), with
// [ \ ] 6 - Enter Backspace and Space their own control characters; Alt
// alone is ignored, and Ctrl with Alt gives nothing (the layout has no AltGr).
int usCharacter(int scanCode, const Modifiers& modifiers);

// The unshifted character of a key in the US layout, 0 for none.
int usBaseCharacter(int scanCode);

// The character another layout gives, knowing only its unshifted character
// for the key (base, from the platform): a letter follows the US rules for
// letters a to z; anything else is known only without modifiers.
int layoutCharacter(int base, int scanCode, const Modifiers& modifiers);

}  // namespace tarn::input
