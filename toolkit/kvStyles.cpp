/*
 * Turns the constant hex tables into skin palettes and keeps the process-wide active skin as an
 * atomic pointer. Table converts each row into a static array of TSkin on first use; FindSkin
 * searches that array by name, and SystemLook builds the fallback palette on its own. SetStyle
 * stores a pointer into the array, or null for the system look. Palette and StyleColor resolve
 * null to SystemLook, so drawing code always gets a palette.
 */
#include "kvStyles.h"

#include <atomic>
#include <stdexcept>

#include "kvGuiStyle.h"

namespace glimmerax {

namespace {

using C = TSkinColor;

// Colours per row. Each Hex array must list them in TSkinColor order, because MakeSkin copies
// entry i into Colors[i], which operator[] reads as enum value i.
constexpr size_t kCount = static_cast<size_t>(C::Count);

// One row per skin; the first fifteen colours are the family's palette, the rest the roles
// the toolkit's own controls draw with, chosen to match each skin's character.
struct TSkinRow {
  std::string_view Name;
  // The family's fifteen palette colours come first, then the toolkit's roles, matching the enum's
  // layout.
  uint32_t Hex[kCount];
};

// clang-format off
constexpr TSkinRow kRows[] = {
    {"Carbon",
     {0x333333, 0x191919, 0x000000, 0x515151, 0x000000, 0x515151, 0xC0C0C0, 0xFFFFFF, 0x333333,
      0x3E3E3E, 0x2B2B2B, 0x6E6E6E, 0x3E3E3E, 0x808080, 0x808080,
      // WindowText, ButtonFace, ButtonFaceEnd, ButtonHot, ButtonPressed, ButtonBorder
      0xE0E0E0, 0x4A4A4A, 0x363636, 0x575757, 0x2C708E, 0x151515,
      // EditColor, EditBorder, SelectionColor, SelectionText
      0x353535, 0x515151, 0x2C708E, 0xFFFFFF,
      // MenuColor, MenuText, MenuHighlight, MenuHighlightText, MenuSeparator, MenuBorder
      0x2B2B2B, 0xE0E0E0, 0x2C708E, 0xFFFFFF, 0x444444, 0x000000,
      // DialogFace, DialogTitle, DialogTitleText, FocusFrame
      0x333333, 0x1E1E1E, 0xECECEC, 0x2C708E}},
    {"Amakrits",
     {0x262626, 0x303030, 0x000000, 0x616161, 0x000000, 0x616161, 0xC0C0C0, 0x000000, 0x262626,
      0x303030, 0x222222, 0x7E7E7E, 0x6CE8D6, 0x454545, 0x454545,
      0xD8D8D8, 0x383838, 0x262626, 0x454545, 0x369E8E, 0x121212,
      0x272727, 0x454545, 0x369E8E, 0x000000,
      0x222222, 0xD0D0D0, 0x369E8E, 0x000000, 0x3A3A3A, 0x000000,
      0x262626, 0x1A1A1A, 0xD8D8D8, 0x6CE8D6}},
    {"Light",
     {0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xFFFFFF, 0xC6C6C6, 0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF,
      0xFFFFFF, 0xE6E6E6, 0xFFFFFF, 0xD4E6F3, 0x939393, 0x939393,
      0x333333, 0xFFFFFF, 0xE6E6E6, 0xE5F1FB, 0xA2C7E4, 0xADADAD,
      0xFDFDFD, 0x939393, 0xA2C7E4, 0x000000,
      0xFFFFFF, 0x000000, 0xD4E6F3, 0x000000, 0xE0E0E0, 0xC6C6C6,
      0xFFFFFF, 0xF0F0F0, 0x333333, 0x3C7FB1}},
    {"Luna",
     {0xE3EEFD, 0xE3EEFD, 0xE3EEFD, 0xFFFFFF, 0xB8CBE3, 0xD4E1F1, 0x000000, 0x000000, 0xE3EEFD,
      0xD4E4F7, 0x91B9F0, 0xFFFFFF, 0xFFD355, 0x939393, 0x939393,
      0x1E395B, 0xEAF2FD, 0xB4CFF3, 0xFFE8A6, 0xF8C12A, 0x8DA9CE,
      0xFFFFFF, 0x8DA9CE, 0xF8C12A, 0x000000,
      0xF5F9FE, 0x000000, 0xFFD355, 0x000000, 0xC5D5EA, 0x8DA9CE,
      0xE3EEFD, 0xC4D8F3, 0x1E395B, 0xE0A000}},
    {"Smokey Quartz Kamri",
     {0xEFEBE7, 0xEFEBE7, 0xEFEBE7, 0xFFFFFF, 0xB8B4B0, 0xF3EFEA, 0x000000, 0x000000, 0xEFEBE7,
      0xF3EFEA, 0xE1DEDA, 0xE5E5E5, 0xF29670, 0x939393, 0x939393,
      0x333333, 0xF7F4F0, 0xE1DEDA, 0xF8D5C4, 0xF28A60, 0xA8A4A0,
      0xFFFFFF, 0x939393, 0xF28A60, 0x000000,
      0xF7F5F3, 0x000000, 0xF29670, 0x000000, 0xD8D4D0, 0xB8B4B0,
      0xEFEBE7, 0xE1DEDA, 0x333333, 0xF28A60}},
};

// The plain system look: light grey faces, white edits, blue selection.
constexpr TSkinRow kSystemRow = {
    "Windows",
    {0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xFFFFFF, 0xA0A0A0, 0xF0F0F0, 0x000000, 0x000000, 0xFFFFFF,
     0xFDFDFD, 0xE5E5E5, 0xFFFFFF, 0xCCE4F7, 0x6D6D6D, 0x6D6D6D,
     0x000000, 0xFDFDFD, 0xE5E5E5, 0xE5F1FB, 0xCCE4F7, 0xADADAD,
     0xFFFFFF, 0x7A7A7A, 0x0078D7, 0xFFFFFF,
     0xF2F2F2, 0x000000, 0x91C9F7, 0x000000, 0xD7D7D7, 0xCCCCCC,
     0xF0F0F0, 0xFFFFFF, 0x000000, 0x0078D7}};
// clang-format on

TSkin MakeSkin(const TSkinRow& row) {
  TSkin s{row.Name, {}};
  // Every entry is converted, so a row with too few initialisers gets zeros in its trailing
  // colours rather than failing.
  for (size_t i = 0; i < kCount; ++i) s.Colors[i] = HexColor(row.Hex[i]);
  return s;
}

const std::array<TSkin, 5>& Table() noexcept {
  // Built once, on the first call; C++ makes this initialisation thread-safe. The references and
  // pointers handed out stay valid until exit. The five rows are listed by hand and must match
  // kRows.
  static const std::array<TSkin, 5> skins = {MakeSkin(kRows[0]), MakeSkin(kRows[1]),
                                             MakeSkin(kRows[2]), MakeSkin(kRows[3]),
                                             MakeSkin(kRows[4])};
  return skins;
}

// Every window of the process draws with the style applied last.
std::atomic<const TSkin*> gActive{nullptr};

}  // namespace

const std::array<TSkin, 5>& Skins() noexcept {
  return Table();
}

const TSkin* FindSkin(std::string_view name) noexcept {
  // Exact, case-sensitive comparison. "Windows" is not in the table, so FindSkin("Windows")
  // returns null.
  for (const auto& s : Table()) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

const TSkin& SystemLook() noexcept {
  // Kept apart from Table so that the system look is never a selectable skin pointer.
  static const TSkin look = MakeSkin(kSystemRow);
  return look;
}

void TStyleManager::SetStyle(std::string_view name) {
  // The system look is stored as null, not as a pointer to it. SetStyle("") and
  // SetStyle("Windows") both clear gActive, and IsSkinActive then reports false.
  if (name.empty() || name == SystemLook().Name) {
    gActive.store(nullptr);
    return;
  }
  const TSkin* skin = FindSkin(name);
  // Thrown before anything is stored, so the style in effect stays.
  if (!skin) throw std::invalid_argument("Style '" + std::string(name) + "' not found");
  gActive.store(skin);
}

std::string TStyleManager::ActiveStyleName() {
  const TSkin* s = gActive.load();
  // A null pointer reads back as the system look's name, so after SetStyle("") this returns
  // "Windows".
  return std::string(s ? s->Name : SystemLook().Name);
}

const TSkin* TStyleManager::ActiveSkin() noexcept {
  return gActive.load();
}

const TSkin& TStyleManager::Palette() noexcept {
  const TSkin* s = gActive.load();
  // A single load, so the palette that is returned cannot be swapped halfway between the null
  // check and the dereference.
  return s ? *s : SystemLook();
}

void InstallGuiStyleSetter() {
  // The lambda captures nothing. SetStyle's exception for an unknown name leaves the lambda
  // unchanged.
  SetGuiStyleSetter([](std::string_view name) { TStyleManager::SetStyle(name); });
}

TColor StyleColor(TSkinColor c) noexcept {
  // c must be below TSkinColor::Count, because operator[] indexes Colors directly.
  return TStyleManager::Palette()[c];
}

}  // namespace glimmerax
