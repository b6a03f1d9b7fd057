/*
 * Checks the embedded resources of the toolkit: the named images and their pixels, the two
 * embedded font cuts, and the headless text measuring that layout relies on. The image tests load
 * by name and compare pixels with opaque pixels made from hex colours. RendererAgreement builds a
 * fontstash context without a window from the same embedded fonts and requires MeasureText,
 * FontLineHeight and UnderlineFor to agree with what that context reports for the same text at
 * RenderFontSize.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/kvResources.h"

// The renderer's font stash, built here without a window, to hold the measuring against.
extern "C" {
#define FONTSTASH_IMPLEMENTATION
#include "fontstash.h"
}

namespace glimmerax {
namespace {

// Turns a hex colour into an opaque pixel, the form in which every loaded pixel is compared.
uint32_t Opaque(uint32_t rrggbb) {
  return OpaquePixel(HexColor(rrggbb));
}

TEST(ResourceImages, EachDecodesWithItsSizeAndIsOpaque) {
  struct Case {
    const char* Name;
    int32_t Width, Height;
  };
  // The switch images are 24 by 48 because they hold two 24 by 24 frames stacked vertically.
  const Case cases[] = {
      {"EditorBackground", 16, 16},
      {"menu16", 16, 16},
      {"ARROWUP", 16, 16},
      {"ARROWDOWN", 16, 16},
      {"ARROWLEFT", 16, 16},
      {"ARROWRIGHT", 16, 16},
      {"STITCHED_ONOFF_DARK", 24, 48},
      {"STITCHED_ONOFF_BRIGHT", 24, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TImage image = LoadResourceImage(c.Name);
    ASSERT_EQ(image.Width(), c.Width);
    ASSERT_EQ(image.Height(), c.Height);
    // Every pixel must have alpha 255.
    for (uint32_t pixel : image.Pixels()) ASSERT_EQ(AlphaOfPixel(pixel), 255);
  }
}

TEST(ResourceImages, UnknownNamesThrow) {
  // Names match exactly: wrong case, a file extension, an empty name or a font name all throw
  // out_of_range.
  for (const char* name : {"nope", "", "menu16.bmp", "arrowup", "FontBold"}) {
    EXPECT_THROW(LoadResourceImage(name), std::out_of_range) << '"' << name << '"';
  }
}

// The program recolours every pure black pixel and makes fuchsia transparent: any other
// colour would show as a fringe.
TEST(ResourceImages, GlyphsAreBlackOnFuchsiaOnly) {
  for (const char* name : {"menu16", "ARROWUP", "ARROWDOWN", "ARROWLEFT", "ARROWRIGHT"}) {
    SCOPED_TRACE(name);
    const TImage glyph = LoadResourceImage(name);
    // Each pixel must be exactly one of the two colours, with no blended value.
    for (uint32_t pixel : glyph.Pixels()) {
      ASSERT_TRUE(pixel == Opaque(0x000000) || pixel == Opaque(0xFF00FF)) << std::hex << pixel;
    }
  }
}

TEST(ResourceImages, MenuGlyphIsThreeBars) {
  const TImage menu = LoadResourceImage("menu16");
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      // Three bars two rows high, at rows 3-4, 7-8 and 11-12, each from x 2 to 13; every other
      // pixel is fuchsia.
      const bool bar =
          x >= 2 && x <= 13 && (y == 3 || y == 4 || y == 7 || y == 8 || y == 11 || y == 12);
      EXPECT_EQ(menu.Pixel(x, y), Opaque(bar ? 0x000000 : 0xFF00FF)) << x << "," << y;
    }
  }
}

TEST(ResourceImages, ArrowsAreOneCentredTriangleTurned) {
  const TImage up = LoadResourceImage("ARROWUP");
  const TImage down = LoadResourceImage("ARROWDOWN");
  const TImage left = LoadResourceImage("ARROWLEFT");
  const TImage right = LoadResourceImage("ARROWRIGHT");
  // Only black is compared, so the background colour does not matter here.
  const auto black = [](const TImage& image, int32_t x, int32_t y) {
    return image.Pixel(x, y) == Opaque(0x000000);
  };
  int32_t topRow = 16, bottomRow = -1;
  for (int32_t y = 0; y < 16; ++y) {
    int32_t width = 0;
    for (int32_t x = 0; x < 16; ++x) {
      // Up must mirror left to right; down is up flipped top to bottom, left is up with x and y
      // swapped, and right is left mirrored, so all four are one shape turned.
      ASSERT_EQ(black(up, x, y), black(up, 15 - x, y)) << "not symmetric at " << x << "," << y;
      ASSERT_EQ(black(down, x, y), black(up, x, 15 - y)) << x << "," << y;
      ASSERT_EQ(black(left, x, y), black(up, y, x)) << x << "," << y;
      ASSERT_EQ(black(right, x, y), black(left, 15 - x, y)) << x << "," << y;
      width += black(up, x, y) ? 1 : 0;
    }
    if (width > 0) {
      topRow = std::min(topRow, y);
      bottomRow = y;
    }
  }
  // Points up: the rows widen downwards; centred in the 16 pixels.
  ASSERT_LT(topRow, bottomRow);
  // Inked rows from topRow to bottomRow are centred when their ends sum to 15, for example rows 5
  // to 10.
  EXPECT_EQ(topRow + bottomRow, 15);
  // The tip is black at column 7 with nothing above it, the bottom row reaches columns 2 and 13,
  // and the row under the tip does not reach column 2.
  EXPECT_TRUE(black(up, 7, topRow) && !black(up, 7, topRow - 1));
  EXPECT_TRUE(black(up, 2, bottomRow) && black(up, 13, bottomRow));
  EXPECT_FALSE(black(up, 2, topRow + 1));
}

TEST(ResourceImages, BackgroundTileIsDarkGreyWithHoles) {
  const TImage tile = LoadResourceImage("EditorBackground");
  int32_t holes = 0, sum = 0;
  // Every pixel must be grey; holes are pixels whose colour is zero.
  for (uint32_t pixel : tile.Pixels()) {
    const TColor c = ColorOfPixel(pixel);
    ASSERT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << std::hex << c;
    holes += c == 0 ? 1 : 0;
    sum += GetRValue(c);
  }
  EXPECT_GT(holes, 0);
  EXPECT_LE(holes, 32);
  // Between 1 and 32 of the 256 pixels are holes, and the mean red value is 32 within 4.
  EXPECT_NEAR(sum / 256.0, 32.0, 4.0);
  // Staggered: a hole at (3,3) and, 8 rows down, half a period across at (7,11).
  EXPECT_EQ(tile.Pixel(3, 3), Opaque(0));
  EXPECT_EQ(tile.Pixel(7, 11), Opaque(0));
  EXPECT_NE(tile.Pixel(3, 11), Opaque(0));
}

TEST(ResourceImages, SwitchFramesHaveTheirColours) {
  struct Frame {
    const char* Image;
    int32_t Index;
    uint32_t Square, Edge, Symbol;
  };
  const Frame frames[] = {
      {"STITCHED_ONOFF_DARK", 0, 0x4C4C4C, 0x404040, 0x8F8F8F},
      {"STITCHED_ONOFF_DARK", 1, 0x3F6183, 0x36516C, 0xE8F0F8},
      {"STITCHED_ONOFF_BRIGHT", 0, 0x6F6F6F, 0x666666, 0xA2A2A2},
      {"STITCHED_ONOFF_BRIGHT", 1, 0x5182B3, 0x5C6C7B, 0xE8F0F8},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(std::string(f.Image) + " frame " + std::to_string(f.Index));
    // Frame n starts at row 24 * n of the image.
    const TImage frame = LoadResourceImage(f.Image).Crop(0, 24 * f.Index, 24, 24);
    // The outer one-pixel ring has the edge colour on all four sides.
    for (int32_t i = 0; i < 24; ++i) {
      ASSERT_EQ(frame.Pixel(i, 0), Opaque(f.Edge));
      ASSERT_EQ(frame.Pixel(i, 23), Opaque(f.Edge));
      ASSERT_EQ(frame.Pixel(0, i), Opaque(f.Edge));
      ASSERT_EQ(frame.Pixel(23, i), Opaque(f.Edge));
    }
    EXPECT_EQ(frame.Pixel(1, 1), Opaque(f.Square));
    EXPECT_EQ(frame.Pixel(22, 22), Opaque(f.Square));
    EXPECT_EQ(frame.Pixel(12, 15), Opaque(f.Square));  // inside the ring
    EXPECT_EQ(frame.Pixel(11, 8), Opaque(f.Symbol));   // the bar
    EXPECT_EQ(frame.Pixel(12, 8), Opaque(f.Symbol));
    EXPECT_EQ(frame.Pixel(12, 19), Opaque(f.Symbol));  // the bottom of the ring
    // Anti-aliased: some pixels lie between the square and the symbol.
    int32_t blended = 0;
    for (uint32_t pixel : frame.Pixels()) {
      // Counts pixels that are none of the three flat colours; more than 8 shows that the symbol's
      // edges are blended.
      blended += pixel != Opaque(f.Square) && pixel != Opaque(f.Edge) && pixel != Opaque(f.Symbol);
    }
    EXPECT_GT(blended, 8);
  }
}

TEST(EmbeddedFontTest, BothCutsAreTrueTypeFiles) {
  const TFontData regular = EmbeddedFont(false);
  const TFontData bold = EmbeddedFont(true);
  // Each cut must hold more than 10000 bytes and begin with the four bytes of trueType.
  const unsigned char trueType[] = {0x00, 0x01, 0x00, 0x00};
  for (const TFontData& font : {regular, bold}) {
    ASSERT_NE(font.Data, nullptr);
    ASSERT_GT(font.Size, 10000u);
    EXPECT_EQ(std::memcmp(font.Data, trueType, 4), 0);
  }
  // The two cuts must be separate buffers.
  EXPECT_NE(regular.Data, bold.Data);
}

TEST(MeasureTextTest, EmptyAndLiteralAmpersand) {
  const TFont font{12.0f, false, clBlack};
  EXPECT_EQ(MeasureText("", font), 0.0f);
  EXPECT_EQ(GetTextWidth(font, ""), 0);
  const float amp = MeasureText("&", font);
  EXPECT_GT(amp, 0.0f);
  // An ampersand is measured as a plain character: two measure exactly twice one, and "&Save" is
  // wider than "Save".
  EXPECT_EQ(MeasureText("&&", font), 2 * amp);
  EXPECT_GT(MeasureText("&Save", font), MeasureText("Save", font));
}

TEST(MeasureTextTest, GrowsWithTextSizeAndWeight) {
  const std::string caption = "Note Retrigger 1-Shot";
  for (bool bold : {false, true}) {
    const TFont font{12.0f, bold, clBlack};
    float previous = 0.0f;
    // Each added character must strictly widen the text, for both weights.
    for (size_t n = 1; n <= caption.size(); ++n) {
      const float width = MeasureText(caption.substr(0, n), font);
      EXPECT_GT(width, previous) << n << " characters";
      previous = width;
    }
  }
  float previous = 0.0f;
  // Width may not shrink as the size grows in steps of 0.5 from 6 to 30.
  for (float size = 6.0f; size <= 30.0f; size += 0.5f) {
    const float width = MeasureText(caption, TFont{size, true, clBlack});
    EXPECT_GE(width, previous) << size;
    previous = width;
  }
  EXPECT_GT(MeasureText(caption, TFont{12.0f, true, clBlack}),
            MeasureText(caption, TFont{12.0f, false, clBlack}));
}

// The longest captions of the layouts, in the room their controls leave for text.
TEST(MeasureTextTest, LongestCaptionsFit) {
  // Each caption at its size and weight must fit the pixel width given.
  EXPECT_LE(GetTextWidth(TFont{12.0f, true, clBlack}, "Note Retrigger 1-Shot"), 139);
  EXPECT_LE(GetTextWidth(TFont{15.0f, true, clBlack}, "Sequence #1"), 98);
  EXPECT_LE(GetTextWidth(TFont{16.0f, true, clBlack}, "Load Preset"), 517);
}

// Headless layout must equal drawn layout: the widths, line heights and em sizes the window's
// renderer gets for the same text and size.
class RendererAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 512 by 512 atlas with the origin at the top left; the internal context needs no window.
    FONSparams params{};
    params.width = 512;
    params.height = 512;
    params.flags = FONS_ZERO_TOPLEFT;
    Stash_ = fonsCreateInternal(&params);
    ASSERT_NE(Stash_, nullptr);
    for (bool bold : {false, true}) {
      const TFontData data = EmbeddedFont(bold);
      // fonsAddFontMem takes a non-const pointer, hence the const_cast; indexing by the bold flag
      // lets Fonts_[font.Bold] pick the cut.
      Fonts_[bold] =
          fonsAddFontMem(Stash_, bold ? "bold" : "regular", const_cast<unsigned char*>(data.Data),
                         static_cast<int>(data.Size), 0, 0);
      ASSERT_NE(Fonts_[bold], FONS_INVALID);
    }
  }
  void TearDown() override {
    if (Stash_ != nullptr) fonsDeleteInternal(Stash_);
  }
  // What nvgTextBounds returns at a scale of one.
  float RendererWidth(const std::string& text, const TFont& font) {
    fonsSetFont(Stash_, Fonts_[font.Bold]);
    fonsSetSize(Stash_, RenderFontSize(font));
    // Zero spacing and left-baseline alignment make the returned value the plain advance width
    // from x 0.
    fonsSetSpacing(Stash_, 0.0f);
    fonsSetAlign(Stash_, FONS_ALIGN_LEFT | FONS_ALIGN_BASELINE);
    return fonsTextBounds(Stash_, 0.0f, 0.0f, text.data(), text.data() + text.size(), nullptr);
  }
  // FontLineHeight is required to equal the ceiling of this value.
  float RendererLineHeight(const TFont& font) {
    fonsSetFont(Stash_, Fonts_[font.Bold]);
    fonsSetSize(Stash_, RenderFontSize(font));
    float ascender = 0, descender = 0, lineHeight = 0;
    fonsVertMetrics(Stash_, &ascender, &descender, &lineHeight);
    return lineHeight;
  }

  FONScontext* Stash_ = nullptr;
  int Fonts_[2] = {FONS_INVALID, FONS_INVALID};
};

TEST_F(RendererAgreement, WidthsAndLineHeights) {
  const std::vector<std::string> texts = {
      "Note Retrigger 1-Shot",
      "Sequence #1",
      "AVAWAY To Ty Wo r. 7,1",
      "Load Preset",
      "iiiiiiiiiiiiiiiiiiii",
      "WWWWWWWWWW",
      "\xC3\x84rger \xC3\xBC\x62"
      "er \xE2\x82\xAC 5",
      "snowman \xE2\x98\x83 and \xF0\x9F\x8E\xB9 keys",
      "cut \xC3( here",
      "overlong \xC0\xAF x",
      "end \xE2\x82",  // ill-formed UTF-8
      std::string("nul\0inside", 10),
      "&&Tab\tend",
  };
  // The fractional sizes 12.3 and 33.7 check that no rounding of the size breaks agreement.
  for (float size : {7.0f, 8.0f, 11.0f, 12.0f, 13.0f, 15.0f, 16.0f, 21.0f, 12.3f, 33.7f}) {
    for (bool bold : {false, true}) {
      const TFont font{size, bold, clBlack};
      SCOPED_TRACE(std::to_string(size) + (bold ? " bold" : ""));
      for (const std::string& text : texts) {
        // Exact float equality: the headless measure must give the stash's value for every text,
        // including the ill-formed ones, the embedded NUL, the tab and the ampersands.
        EXPECT_EQ(MeasureText(text, font), RendererWidth(text, font)) << text;
      }
      EXPECT_EQ(FontLineHeight(font), static_cast<int32_t>(std::ceil(RendererLineHeight(font))));
      // font.Size is the em height: the renderer's glyph scale maps the em square to it.
      const stbtt_fontinfo* info = &Stash_->fonts[Fonts_[bold]]->font.font;
      // The scale for the line height divided by the scale for one pixel per em gives the em size
      // in pixels that the renderer's scale implies; it must lie within 0.05 of the requested
      // size.
      const float emPixels = stbtt_ScaleForPixelHeight(info, RendererLineHeight(font)) /
                             stbtt_ScaleForMappingEmToPixels(info, 1.0f);
      EXPECT_NEAR(emPixels, size, 0.05f);
    }
  }
}

// The canvas draws an underline below the baseline within the pixel rows of the
// renderer's descent, so that a clipped text box and the line below keep it whole.
TEST_F(RendererAgreement, UnderlineLiesWithinTheDescent) {
  for (float size : {7.0f, 9.0f, 12.0f, 13.0f, 15.0f, 21.0f, 33.7f, 60.0f}) {
    for (bool bold : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (bold ? " bold" : ""));
      const TFont font{size, bold, clBlack, true};
      fonsSetFont(Stash_, Fonts_[bold]);
      fonsSetSize(Stash_, RenderFontSize(font));
      float ascender = 0, descender = 0, lineHeight = 0;
      fonsVertMetrics(Stash_, &ascender, &descender, &lineHeight);
      // Fontstash gives the descender as a negative number, so ceil(-descender) is the descent in
      // whole pixel rows, and offset plus thickness must fit inside it.
      const TUnderline line = UnderlineFor(font);
      EXPECT_GE(line.Offset, 1);
      EXPECT_GE(line.Thickness, 1);
      // Thickness stays between 1 and a tenth of the size, for example at most 6 at size 60.
      EXPECT_LE(line.Thickness, std::max(1.0f, size / 10.0f));
      EXPECT_LE(static_cast<float>(line.Offset + line.Thickness), std::ceil(-descender));
    }
  }
}

}  // namespace
}  // namespace glimmerax
