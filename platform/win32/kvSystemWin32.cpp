/*
 * Converts text between UTF-8 and the ANSI code page, moves byte blocks through clipboard formats
 * that are known by name, silences the system warning beep for a scope, and shows a task-modal
 * message box. The clipboard functions look up the format id on every call and wrap or unwrap the
 * payload with MakeClipboardBlock and ReadClipboardBlock. They hold the clipboard open only while
 * a TOpenClipboard object lives, and build or read the payload outside that span wherever they
 * can.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

#include "kvSystem.h"
#include "kvUnicode.h"
#include "kvWin32Text.h"

namespace glimmerax::platform {

namespace {

// The same name gives the same id in every process; 0 means registration failed, and the callers
// treat that as "no such format".
UINT RegisteredFormat(std::string_view name) {
  return RegisterClipboardFormatW(Wide(name).c_str());
}

// The clipboard is shared by every process: keep it open as briefly as possible.
class TOpenClipboard {
 public:
  TOpenClipboard() {
    // Up to 10 tries, with a 10 ms sleep after each failure, so a busy clipboard costs about 100
    // ms before the attempt is given up.
    for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
      open_ = OpenClipboard(nullptr) != 0;
      if (!open_) Sleep(10);  // another process holds it for a moment
    }
  }
  // Closes only a clipboard that this object opened.
  ~TOpenClipboard() {
    if (open_) CloseClipboard();
  }
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

std::string Utf8ToHostText(std::string_view utf8) {
  const std::wstring w = Wide(utf8);
  if (w.empty()) return {};
  // The first call, with no buffer, returns the byte count; characters missing from the code page
  // become the system's default character.
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  // A failed size query (n of 0) gives an empty string.
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

std::string HostTextToUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // When the code page conversion fails, the Windows1252ToUtf8 fallback produces the result
  // instead.
  if (n <= 0) return Windows1252ToUtf8(text);
  std::u16string w(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(w.data()), n);
  return Utf16ToUtf8(w);
}

bool PutClipboardData(std::string_view formatName, std::span<const uint8_t> data) {
  // The block is built before the clipboard is opened, which keeps other processes waiting for
  // less time.
  const std::vector<uint8_t> block = MakeClipboardBlock(data);
  const UINT format = RegisteredFormat(formatName);
  if (format == 0) return false;
  // The clipboard takes ownership only of movable global memory handles.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, block.size());
  if (memory == nullptr) throw EClipboardError(kClipboardNoMemory);
  void* p = GlobalLock(memory);
  if (p == nullptr) {
    GlobalFree(memory);
    throw EClipboardError(kClipboardNoMemory);
  }
  std::memcpy(p, block.data(), block.size());
  GlobalUnlock(memory);
  TOpenClipboard clipboard;
  // Short-circuit order: a failed open never empties the clipboard. After a successful
  // SetClipboardData the system owns the memory, so it must not be freed here.
  if (!clipboard.IsOpen() || !EmptyClipboard() || SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);  // still ours: the clipboard did not take it
    return false;
  }
  return true;
}

bool HasClipboardData(std::string_view formatName) {
  const UINT format = RegisteredFormat(formatName);
  return format != 0 && IsClipboardFormatAvailable(format) != 0;
}

bool GetClipboardData(std::string_view formatName, std::vector<uint8_t>& data) {
  const UINT format = RegisteredFormat(formatName);
  // The availability check needs no open clipboard, so a missing format returns false without
  // blocking other processes.
  if (format == 0 || !IsClipboardFormatAvailable(format)) return false;
  TOpenClipboard clipboard;
  if (!clipboard.IsOpen()) return false;
  HANDLE memory = ::GetClipboardData(format);
  // Offered but not obtainable: the owner could not render it.
  if (memory == nullptr) throw EClipboardError(kClipboardNoMemory);
  // GlobalSize can report more than the owner allocated, so the span may end in padding bytes.
  const SIZE_T size = GlobalSize(memory);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
  if (p == nullptr) throw EClipboardError(kClipboardInvalidData);
  // The handle belongs to the clipboard, so it is unlocked on every path but never freed.
  try {
    data = ReadClipboardBlock({p, size});
  } catch (...) {
    GlobalUnlock(memory);
    throw;
  }
  GlobalUnlock(memory);
  return true;
}

// wasOn_ is set only when the beep was on. restore_ is set only when this object managed to turn
// it off.
TWarningBeepOff::TWarningBeepOff() {
  BOOL on = FALSE;
  if (SystemParametersInfoW(SPI_GETBEEP, 0, &on, 0) && on) {
    wasOn_ = true;
    restore_ = SystemParametersInfoW(SPI_SETBEEP, FALSE, nullptr, SPIF_SENDCHANGE) != 0;
  }
}

// A beep that was already off, or that could not be switched, is left alone.
TWarningBeepOff::~TWarningBeepOff() {
  // Back to what the user had, which may well have been off.
  if (restore_ && wasOn_) SystemParametersInfoW(SPI_SETBEEP, TRUE, nullptr, SPIF_SENDCHANGE);
}

uint32_t ShowSystemMessageBox(const std::string& text, const std::string& caption, int kind,
                              uint32_t buttons) {
  // kind and buttons as in kvDialogService: warning 0, error 1, information 2,
  // confirmation 3; buttons Yes 1, No 2, OK 4, Cancel 8.
  UINT style = MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL;
  // Any other kind shows no icon.
  switch (kind) {
    case 0:
      style |= MB_ICONWARNING;
      break;
    case 1:
      style |= MB_ICONERROR;
      break;
    case 2:
      style |= MB_ICONINFORMATION;
      break;
    case 3:
      style |= MB_ICONQUESTION;
      break;
    default:
      break;
  }
  // Example: buttons 11 (Yes|No|Cancel) gives MB_YESNOCANCEL, 9 (Yes|Cancel) gives MB_OKCANCEL,
  // and 4 or 1 alone gives MB_OK. The OK bit itself is never consulted.
  const bool yesNo = (buttons & 3u) == 3u;
  if (yesNo)
    style |= (buttons & 8u) ? MB_YESNOCANCEL : MB_YESNO;
  else if (buttons & 8u)
    style |= MB_OKCANCEL;
  else
    style |= MB_OK;
  // The pressed button maps back to the same bit values; any other result, including 0 for a
  // failed call, returns 0.
  switch (MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), style)) {
    case IDYES:
      return 1u;
    case IDNO:
      return 2u;
    case IDOK:
      return 4u;
    case IDCANCEL:
      return 8u;
    default:
      return 0u;
  }
}

}  // namespace glimmerax::platform
