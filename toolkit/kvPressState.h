// kvPressState: press and hover of a push control. Held: the left button went down on it
// and is still down; hot: under the mouse (while held: inside its bounds).
#pragma once

namespace glimmerax {

class TPressState {
 public:
  bool Held() const noexcept { return held_; }
  bool Hot() const noexcept { return hot_; }
  // Held with the mouse inside: drawn sunken.
  bool Pressed() const noexcept { return held_ && hot_; }

  void Press() noexcept { held_ = hot_ = true; }
  // Dragging while held: true when the pressed look changes.
  bool Move(bool inside) noexcept {
    if (!held_ || inside == hot_) return false;
    hot_ = inside;
    return true;
  }
  // True when it was held.
  bool Release() noexcept {
    const bool was = held_;
    held_ = false;
    return was;
  }
  void Hover(bool hot) noexcept { hot_ = hot; }

 private:
  bool held_ = false;
  bool hot_ = false;
};

}  // namespace glimmerax
