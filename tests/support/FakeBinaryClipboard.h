// A clipboard for the step clipboard's tests: holds whole blocks, as the system clipboard
// does, so that the block checks run too.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kvSystem.h"
#include "toolkit/kvBinaryClipboard.h"

namespace glimmerax::test {

class FakeBinaryClipboard : public IBinaryClipboard {
 public:
  bool HasData(std::string_view format) override { return Blocks.contains(std::string(format)); }
  bool PutData(std::string_view format, std::span<const uint8_t> data) override {
    Blocks.clear();
    Blocks[std::string(format)] = platform::MakeClipboardBlock(data);
    return true;
  }
  bool GetData(std::string_view format, std::vector<uint8_t>& data) override {
    const auto it = Blocks.find(std::string(format));
    if (it == Blocks.end()) return false;
    data = platform::ReadClipboardBlock(it->second);
    return true;
  }
  std::map<std::string, std::vector<uint8_t>> Blocks;
};

}  // namespace glimmerax::test
