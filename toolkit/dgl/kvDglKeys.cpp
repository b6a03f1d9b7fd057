/*
 * Translates DGL keyboard input into the Windows-style terms the toolkit's controls expect. DGL
 * modifier bits become a shift state, and DGL key codes become virtual-key codes: letters are
 * uppercased, digits kept, function keys offset and US punctuation mapped to OEM codes. A virtual
 * key and its shift state then decide which control character a key press types. IsTypedCharacter
 * filters the system's text input so that control characters and modifier shortcuts are not also
 * delivered as text.
 */
#include "kvDglKeys.h"

#include "Base.hpp"

namespace glimmerax {

// Only the Shift, Ctrl and Alt bits are read; any other DGL modifier bits are dropped, and held
// mouse buttons are ORed in by the caller.
TShiftState ShiftFromDglMods(uint32_t mods) noexcept {
  TShiftState s = 0;
  if (mods & DGL::kModifierShift) s |= ssShift;
  if (mods & DGL::kModifierControl) s |= ssCtrl;
  if (mods & DGL::kModifierAlt) s |= ssAlt;
  return s;
}

uint32_t VirtualKeyFromDglKey(uint32_t key) noexcept {
  // Both cases give one code, because a virtual key names the key rather than the character: 'q'
  // (0x71) becomes 'Q' (0x51).
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if (key >= 'A' && key <= 'Z') return key;
  if (key >= '0' && key <= '9') return key;
  // The offset relies on F1..F12 having consecutive codes, so F5 gives vk::F1 + 4.
  if (key >= DGL::kKeyF1 && key <= DGL::kKeyF12) return vk::F1 + (key - DGL::kKeyF1);
  switch (key) {
    case DGL::kKeyBackspace:
      return vk::Back;
    case '\t':
      return vk::Tab;
    case '\r':
    case '\n':
      return vk::Return;
    case DGL::kKeyEscape:
      return vk::Escape;
    case ' ':
      return vk::Space;
    case DGL::kKeyDelete:
      return vk::Delete;
    case DGL::kKeyLeft:
      return vk::Left;
    case DGL::kKeyUp:
      return vk::Up;
    case DGL::kKeyRight:
      return vk::Right;
    case DGL::kKeyDown:
      return vk::Down;
    case DGL::kKeyPageUp:
      return vk::Prior;
    case DGL::kKeyPageDown:
      return vk::Next;
    case DGL::kKeyHome:
      return vk::Home;
    case DGL::kKeyEnd:
      return vk::End;
    case DGL::kKeyInsert:
      return vk::Insert;
    case DGL::kKeyShiftL:
    case DGL::kKeyShiftR:
      return vk::Shift;
    case DGL::kKeyControlL:
    case DGL::kKeyControlR:
      return vk::Control;
    case DGL::kKeyAltL:
    case DGL::kKeyAltR:
      return vk::Menu;
    // The US layout's punctuation keys by their Windows "OEM" codes.
    case ';':
      return 0xBA;
    case '=':
      return 0xBB;
    case ',':
      return 0xBC;
    case '-':
      return 0xBD;
    case '.':
      return 0xBE;
    case '/':
      return 0xBF;
    case '`':
      return 0xC0;
    case '[':
      return 0xDB;
    case '\\':
      return 0xDC;
    case ']':
      return 0xDD;
    case '\'':
      return 0xDE;
    default:
      // The caller drops a key that maps to 0: Keyboard returns before handling it.
      return 0;
  }
}

char32_t ControlCharForKey(uint32_t vkey, TShiftState shift) noexcept {
  const bool ctrl = (shift & ssCtrl) != 0;
  const bool alt = (shift & ssAlt) != 0;
  // Ctrl plus a letter types its place in the alphabet, so Ctrl+C gives 'C' - 'A' + 1 = 3; with
  // Alt also held it types nothing here.
  if (vkey >= 'A' && vkey <= 'Z') return ctrl && !alt ? vkey - 'A' + 1 : 0;
  switch (vkey) {
    case vk::Back:
      return ctrl ? 0x7F : 0x08;
    case vk::Tab:
      // Tab types no character while Ctrl or Alt is held.
      return ctrl || alt ? 0 : 0x09;
    case vk::Return:
      // Ctrl+Enter types a line feed (10) instead of a carriage return (13).
      return ctrl ? 0x0A : 0x0D;
    case vk::Escape:
      return 0x1B;
    default:
      return 0;
  }
}

bool IsTypedCharacter(char32_t ch, TShiftState shift) noexcept {
  // Code points below 0x20 and 0x7F are control characters, and anything above 0x10FFFF is not a
  // Unicode code point.
  if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF) return false;
  const bool ctrl = (shift & ssCtrl) != 0;
  const bool alt = (shift & ssAlt) != 0;
  // True when neither Ctrl nor Alt is held, or when both are held; false when exactly one is.
  return ctrl == alt;
}

}  // namespace glimmerax
