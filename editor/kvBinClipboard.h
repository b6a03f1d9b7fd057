// kvBinClipboard: one block of bytes on the system clipboard under a registered format name,
// and the steps of the step editor moved through it ("Copy Steps", "Paste Steps").
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvStepData.h"
#include "kvSystem.h"

namespace glimmerax {

class IBinaryClipboard;
class IDialogOwner;

// "Error! No memory?" or "Invalid data in Clipboard!".
using EBinClipboardError = platform::EClipboardError;

inline constexpr const char* kEmptyClipboard = "Empty clipboard";
inline constexpr const char* kPasteStepsCaption = "Paste Steps";

// Keeps no data: two instances with the same FormatName, in any process, see the same
// clipboard. [GUI thread]
class TBinClipboard {
 public:
  // Null uses the system clipboard (tests give their own).
  explicit TBinClipboard(IBinaryClipboard* clipboard = nullptr);

  std::string FormatName;

  bool HasData() const;
  // Puts the whole stream on the clipboard as one block, replacing every other format.
  // Throws EBinClipboardError "Error! No memory?" when no block can be made.
  void SetData(std::span<const uint8_t> stream);
  // false when the clipboard offers nothing of the format; otherwise stream receives the
  // block's data. Throws EBinClipboardError for a block that is too short or whose length
  // is negative or larger than the block.
  bool GetData(std::vector<uint8_t>& stream) const;

 private:
  IBinaryClipboard& Clipboard() const;
  IBinaryClipboard* Clipboard_;
};

// Writes the active steps (1..64, in order) as step data to the clipboard.
void CopyToClipboard(TBinClipboard& clipboard, std::span<const TClipboardStep> activeSteps);
// Reads step data from the clipboard into sink. Throws std::runtime_error "Empty clipboard"
// when the clipboard holds no step data, EBinClipboardError for a bad block, and the
// decoder's errors (kvStepData.h) for bad step data, after which sink holds what was read
// before the fault.
void PasteFromClipboard(const TBinClipboard& clipboard, IStepDataSink& sink);
// "Paste Steps" as the sequence editor runs it: any failure is shown over owner in an
// information box captioned "Paste Steps" with the error's own text. true on success, when
// the caller stores the pasted steps; on false the caller's model must stay as it was.
bool PasteFromClipboardReporting(IDialogOwner* owner, const TBinClipboard& clipboard,
                                 IStepDataSink& sink);

}  // namespace glimmerax
