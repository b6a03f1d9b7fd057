/*
 * Moves step data through a clipboard: TBinClipboard wraps an injected or the system clipboard
 * under FormatName, and the free functions encode steps on copy and decode them into a sink on
 * paste, the reporting variant turning errors into a message box.
 */
#include "kvBinClipboard.h"

#include <exception>

#include "kvBinaryClipboard.h"
#include "kvMessageDialog.h"

namespace glimmerax {

TBinClipboard::TBinClipboard(IBinaryClipboard* clipboard) : Clipboard_(clipboard) {}

IBinaryClipboard& TBinClipboard::Clipboard() const {
  return Clipboard_ != nullptr ? *Clipboard_ : SystemBinaryClipboard();
}

bool TBinClipboard::HasData() const {
  return Clipboard().HasData(FormatName);
}

void TBinClipboard::SetData(std::span<const uint8_t> stream) {
  // A clipboard that cannot be opened stays as it was; the copy has no way to say so.
  Clipboard().PutData(FormatName, stream);
}

bool TBinClipboard::GetData(std::vector<uint8_t>& stream) const {
  std::vector<uint8_t> data;
  // On false, stream is left untouched.
  if (!Clipboard().GetData(FormatName, data)) return false;
  stream = std::move(data);
  return true;
}

void CopyToClipboard(TBinClipboard& clipboard, std::span<const TClipboardStep> activeSteps) {
  clipboard.SetData(EncodeStepData(activeSteps));
}

void PasteFromClipboard(const TBinClipboard& clipboard, IStepDataSink& sink) {
  std::vector<uint8_t> data;
  // A clipboard without the format becomes an exception, so callers see one failure path.
  if (!clipboard.GetData(data)) throw std::runtime_error(kEmptyClipboard);
  DecodeStepData(data, sink);
}

bool PasteFromClipboardReporting(IDialogOwner* owner, const TBinClipboard& clipboard,
                                 IStepDataSink& sink) {
  // Only std::exception-derived errors are caught and shown; anything else passes through to the
  // caller.
  try {
    PasteFromClipboard(clipboard, sink);
    return true;
  } catch (const std::exception& e) {
    ShowMessageDialog(owner, e.what(), kPasteStepsCaption, TMsgDlgType::Information, mbOK);
  }
  return false;
}

}  // namespace glimmerax
