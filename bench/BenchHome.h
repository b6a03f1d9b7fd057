// An empty HOME of the benchmark's own: creating a plugin reads the user's presets and
// settings, which must not reach what is measured. Removed when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace glimmerax::bench {

class TEmptyHome {
 public:
  explicit TEmptyHome(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) {
      folder_ = pattern;
      setenv("HOME", folder_.c_str(), 1);
    }
  }
  ~TEmptyHome() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  TEmptyHome(const TEmptyHome&) = delete;
  TEmptyHome& operator=(const TEmptyHome&) = delete;
  bool Ready() const noexcept { return !folder_.empty(); }

 private:
  std::string folder_;
};

}  // namespace glimmerax::bench
