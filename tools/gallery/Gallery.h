// Gallery: one form showing every control of the toolkit and the family, in one skin.
// Everything the user does is reported as one line ("switch: on", "menu: Item 3"), which
// the program prints and the end-to-end tests read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/kvControl.h"

namespace glimmerax::gallery {

inline constexpr int32_t kGalleryWidth = 800;
inline constexpr int32_t kGalleryHeight = 480;
inline constexpr const char* kGalleryTitle = "Glimmerax Control Gallery";

class TGallery {
 public:
  using TReport = std::function<void(const std::string& event)>;
  TGallery(TRootWindow& root, TReport report);

  // Applies the skin and replaces the window's form with a new one drawn in it, as a
  // window opened in that skin would be. An unknown skin throws std::invalid_argument.
  void Build(std::string_view skin);
  const std::string& Skin() const noexcept { return Skin_; }

  // The page Build shows: the controls, or the step editor with its menu and buttons.
  enum class TPage { Controls, Steps };
  TPage Page = TPage::Controls;
  // The step editor's active steps when its page is first built.
  int32_t InitialSteps = 32;

  // Window rectangles of the controls the tests drive, by name.
  std::vector<std::pair<std::string, TRect>> Layout() const;

  // The colours the form was drawn with where a screenshot can check them: panel fills,
  // text, edit background and the skin's button colours, by name.
  const std::vector<std::pair<std::string, TColor>>& Colours() const noexcept { return Colours_; }

  // Runs every 50 ms while the window is open (the program's own checks).
  std::function<void()> OnPoll;
  // Runs as each frame begins to paint (frame timing).
  std::function<void()> OnPaintStart;

 private:
  void Report(const std::string& event);
  void BuildSteps(TControl* form, TControl* panel);

  TRootWindow& Root_;
  TReport Report_;
  std::string Skin_;
  std::string LastEvent_;
  std::vector<std::pair<std::string, TColor>> Colours_;
};

}  // namespace glimmerax::gallery
