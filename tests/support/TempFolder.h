// A fresh folder under the system's temporary folder, removed with everything in it, for
// tests that speak of files by their UTF-8 names as the program does.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/kvFiles.h"

namespace glimmerax::test {

class TTempFolder {
 public:
  explicit TTempFolder(const std::string& prefix = "glimmerax-test-") {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TTempFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have taken its own write permission away.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string operator/(const std::string& name) const {
    return Utf8FromPath(path_ / PathFromUtf8(name));
  }
  std::string str() const { return Utf8FromPath(path_); }
  // The names of its entries, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(Utf8FromPath(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace glimmerax::test
