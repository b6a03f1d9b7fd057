// kvDglKeys: DGL's keyboard and modifier codes in the toolkit's terms. The toolkit's
// controls expect what Windows delivers: virtual-key codes for key presses, and control
// characters (Ctrl+A = 1, Backspace = 8, Enter = 13, Escape = 27...) as typed characters.
#pragma once

#include <cstdint>

#include "kvControl.h"

namespace glimmerax {

// DGL's modifier bits as a shift state (keys only; held buttons are the caller's).
TShiftState ShiftFromDglMods(uint32_t mods) noexcept;

// The virtual-key code of a DGL key (the unshifted key's code point, or one of DGL's
// special keys); 0 for keys the toolkit has no code for.
uint32_t VirtualKeyFromDglKey(uint32_t key) noexcept;

// The control character Windows types for a key press, 0 when it types none. DGL
// delivers these inconsistently between systems, so they come from the key press alone.
char32_t ControlCharForKey(uint32_t vk, TShiftState shift) noexcept;

// Whether a character from the system's text input is passed on as typed. Control
// characters are not (ControlCharForKey made them), nor text typed with Ctrl or Alt alone
// held: those are shortcuts. Ctrl+Alt together is AltGr on Windows and types characters.
bool IsTypedCharacter(char32_t ch, TShiftState shift) noexcept;

}  // namespace glimmerax
