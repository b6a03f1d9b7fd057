// kvResources: the images and the font embedded into the binaries at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kvGraphics.h"

namespace glimmerax {

// A decoded copy of the embedded image of that name ("EditorBackground", "menu16",
// "ARROWUP", "ARROWDOWN", "ARROWLEFT", "ARROWRIGHT", "STITCHED_ONOFF_DARK",
// "STITCHED_ONOFF_BRIGHT"). An unknown name throws std::out_of_range.
TImage LoadResourceImage(std::string_view name);

struct TFontData {
  const unsigned char* Data;
  size_t Size;
};
// The embedded UI font, regular or bold.
TFontData EmbeddedFont(bool bold) noexcept;

// Width of one line of text in the embedded font, the same figure the window draws with.
// "&" is an ordinary character.
float MeasureText(std::string_view utf8, const TFont& font);
// Ascent + descent of the font at that size, rounded up: the height of one line.
int32_t FontLineHeight(const TFont& font);
// The size to give the renderer for a font of font.Size pixels of character height.
float RenderFontSize(const TFont& font);

// Where the canvas draws the underline of an underlined font: the top of the line in
// whole pixels below the baseline, and its thickness. It stays within the font's descent.
struct TUnderline {
  int32_t Offset;
  int32_t Thickness;
};
TUnderline UnderlineFor(const TFont& font);

// The width in pixels of text drawn on one line with font.
int32_t GetTextWidth(const TFont& font, std::string_view text);

}  // namespace glimmerax
