// kvMidiNoteList: the note numbers currently held down. Notes are told apart by number
// only, so at most 128 can be held; the list lives in a fixed array.
#pragma once

#include <array>
#include <cstdint>

namespace glimmerax {

class TMidiNoteList {
 public:
  static constexpr int32_t kCapacity = 128;

  // Appends the note unless a note with that number is already held.
  void AddNote(int32_t note) noexcept {
    if (IndexOfNote(note) >= 0 || count_ >= kCapacity) return;
    notes_[static_cast<size_t>(count_++)] = note;
  }
  int32_t IndexOfNote(int32_t note) const noexcept {
    for (int32_t i = 0; i < count_; ++i)
      if (notes_[static_cast<size_t>(i)] == note) return i;
    return -1;
  }
  // Removes the first item with this number; reports whether one was found.
  bool RemoveNote(int32_t note) noexcept {
    const int32_t i = IndexOfNote(note);
    if (i < 0) return false;
    for (int32_t j = i + 1; j < count_; ++j)
      notes_[static_cast<size_t>(j - 1)] = notes_[static_cast<size_t>(j)];
    --count_;
    return true;
  }
  int32_t Note(int32_t index) const noexcept { return notes_[static_cast<size_t>(index)]; }
  int32_t Count() const noexcept { return count_; }
  void Clear() noexcept { count_ = 0; }

 private:
  std::array<int32_t, kCapacity> notes_{};
  int32_t count_ = 0;
};

}  // namespace glimmerax
