// kvEmbeddedFiles: the files compiled into the binaries (resources/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace glimmerax::embedded {

// The bytes of the embedded file of that name: an image by its file name without
// extension ("menu16"), or "FontRegular" / "FontBold". Empty for an unknown name.
std::span<const unsigned char> FindEmbeddedFile(std::string_view name) noexcept;

}  // namespace glimmerax::embedded
