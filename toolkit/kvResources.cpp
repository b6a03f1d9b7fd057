#include "kvResources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "kvEmbeddedFiles.h"

// Static: the window's renderer links its own copies of both decoders.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include "stb_image.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

namespace glimmerax {

namespace {

constexpr std::array<std::string_view, 8> kImageNames = {
    "EditorBackground",
    "menu16",
    "ARROWUP",
    "ARROWDOWN",
    "ARROWLEFT",
    "ARROWRIGHT",
    "STITCHED_ONOFF_DARK",
    "STITCHED_ONOFF_BRIGHT",
};

struct TFace {
  stbtt_fontinfo Info{};
  bool Valid = false;
  int32_t Ascent = 0;
  int32_t Descent = 0;  // negative, below the baseline
  int32_t UnitsPerEm = 0;
};

TFace MakeFace(bool bold) {
  TFace face;
  const TFontData data = EmbeddedFont(bold);
  if (data.Data == nullptr) return face;
  // stb_truetype only reads through the pointer.
  auto* bytes = const_cast<unsigned char*>(data.Data);
  const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
  if (offset < 0 || !stbtt_InitFont(&face.Info, bytes, offset)) return face;
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&face.Info, &ascent, &descent, &lineGap);
  const unsigned char* head = bytes + face.Info.head;
  face.Ascent = ascent;
  face.Descent = descent;
  face.UnitsPerEm = (head[18] << 8) | head[19];
  face.Valid = face.UnitsPerEm > 0 && ascent > descent;
  return face;
}

const TFace& Face(bool bold) {
  static const TFace regular = MakeFace(false);
  static const TFace boldFace = MakeFace(true);
  return bold ? boldFace : regular;
}

// The renderer sizes glyphs in tenths of a pixel of ascent + descent (it truncates
// size * 10 to an integer), while font.Size is the em height.
int32_t RenderTenths(const TFace& face, const TFont& font) {
  if (!face.Valid || !(font.Size > 0.0f)) return 0;
  const double tenths =
      static_cast<double>(font.Size) * 10.0 * (face.Ascent - face.Descent) / face.UnitsPerEm;
  if (tenths >= 32767.0) return 32767;
  return static_cast<int32_t>(tenths + 0.5);
}

// The renderer's UTF-8 reading: well-formed sequences only, and the first ill-formed byte
// ends the text (its decoder never leaves the reject state). Returns false at the end.
bool NextCodePoint(std::string_view text, size_t& pos, uint32_t& codePoint) {
  if (pos >= text.size()) return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) {
    codePoint = lead;
    ++pos;
    return true;
  }
  int32_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (text.size() - pos < static_cast<size_t>(length)) return false;
  uint32_t value = lead & (0x7Fu >> length);
  for (int32_t i = 1; i < length; ++i) {
    const uint8_t next = byte(pos + i);
    const uint8_t min = i == 1 ? low : 0x80;
    const uint8_t max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  codePoint = value;
  pos += length;
  return true;
}

}  // namespace

TImage LoadResourceImage(std::string_view name) {
  bool known = false;
  for (std::string_view image : kImageNames) known = known || image == name;
  const std::span<const unsigned char> bytes =
      known ? embedded::FindEmbeddedFile(name) : std::span<const unsigned char>{};
  if (bytes.empty()) throw std::out_of_range("no embedded image \"" + std::string(name) + "\"");

  int width = 0, height = 0, channels = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                            &channels, 4),
      stbi_image_free);
  if (!pixels) {
    throw std::runtime_error("the embedded image \"" + std::string(name) + "\" cannot be decoded");
  }
  TImage image(width, height);
  const stbi_uc* p = pixels.get();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, p += 4) {
      image.SetPixel(x, y,
                     static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
  }
  return image;
}

TFontData EmbeddedFont(bool bold) noexcept {
  const std::span<const unsigned char> bytes =
      embedded::FindEmbeddedFile(bold ? "FontBold" : "FontRegular");
  return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

float RenderFontSize(const TFont& font) {
  return static_cast<float>(RenderTenths(Face(font.Bold), font)) / 10.0f;
}

int32_t FontLineHeight(const TFont& font) {
  // The renderer's line box is the render size itself: it folds the line gap into it.
  return (RenderTenths(Face(font.Bold), font) + 9) / 10;
}

TUnderline UnderlineFor(const TFont& font) {
  const TFace& face = Face(font.Bold);
  const float size = static_cast<float>(RenderTenths(face, font)) / 10.0f;
  const int32_t thickness = std::max(1, static_cast<int32_t>(std::lround(size / 14.0f)));
  if (!face.Valid || size <= 0.0f) return {1, thickness};
  const float scale = stbtt_ScaleForPixelHeight(&face.Info, size);
  // Close under the baseline, clear of the glyphs, and inside the descent so that the next
  // line and a clipped text box keep it.
  const auto descent = static_cast<int32_t>(std::floor(static_cast<float>(-face.Descent) * scale));
  const int32_t offset = static_cast<int32_t>(std::lround(static_cast<float>(descent) * 0.4f));
  return {std::clamp(offset, 1, std::max(1, descent - thickness)), thickness};
}

float MeasureText(std::string_view utf8, const TFont& font) {
  const TFace& face = Face(font.Bold);
  // The renderer's own arithmetic, in the same float steps: each advance and each kerning
  // adjustment is rounded to whole pixels on its own (the cast truncates towards zero).
  const int32_t tenths = RenderTenths(face, font);
  if (tenths < 2) return 0.0f;  // too small to draw at all
  const float scale = stbtt_ScaleForPixelHeight(&face.Info, static_cast<float>(tenths) / 10.0f);
  float x = 0.0f;
  int previous = -1;
  size_t pos = 0;
  uint32_t codePoint = 0;
  while (NextCodePoint(utf8, pos, codePoint)) {
    const int glyph = stbtt_FindGlyphIndex(&face.Info, static_cast<int>(codePoint));
    int advance = 0, leftBearing = 0;
    stbtt_GetGlyphHMetrics(&face.Info, glyph, &advance, &leftBearing);
    const auto tenthsAdvance = static_cast<short>(scale * static_cast<float>(advance) * 10.0f);
    if (previous != -1) {
      const float kern =
          static_cast<float>(stbtt_GetGlyphKernAdvance(&face.Info, previous, glyph)) * scale;
      x += static_cast<float>(static_cast<int>(kern + 0.5f));
    }
    x += static_cast<float>(static_cast<int>(static_cast<float>(tenthsAdvance) / 10.0f + 0.5f));
    previous = glyph;
  }
  return x;
}

int32_t GetTextWidth(const TFont& font, std::string_view text) {
  return static_cast<int32_t>(MeasureText(text, font));
}

}  // namespace glimmerax
