/*
 * Decides which IBinaryClipboard the program's components use: the one installed through
 * InstallSystemBinaryClipboard, else a built-in adapter that forwards each call unchanged to the
 * platform layer's clipboard functions. An atomic pointer holds the choice, and its release store
 * pairs with the acquire load in SystemBinaryClipboard.
 */
#include "kvBinaryClipboard.h"

#include <atomic>

#include "kvSystem.h"

namespace glimmerax {

namespace {

class TPlatformClipboard final : public IBinaryClipboard {
 public:
  bool HasData(std::string_view formatName) override {
    return platform::HasClipboardData(formatName);
  }
  bool PutData(std::string_view formatName, std::span<const uint8_t> data) override {
    return platform::PutClipboardData(formatName, data);
  }
  bool GetData(std::string_view formatName, std::vector<uint8_t>& data) override {
    return platform::GetClipboardData(formatName, data);
  }
};

TPlatformClipboard gPlatformClipboard;
// Set once by the window adapter; the clipboard itself is process-wide.
std::atomic<IBinaryClipboard*> gInstalled{nullptr};

}  // namespace

IBinaryClipboard& SystemBinaryClipboard() {
  // A null pointer, the initial value or one installed again, falls back to the platform adapter.
  IBinaryClipboard* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gPlatformClipboard;
}

void InstallSystemBinaryClipboard(IBinaryClipboard* clipboard) {
  gInstalled.store(clipboard, std::memory_order_release);
}

}  // namespace glimmerax
