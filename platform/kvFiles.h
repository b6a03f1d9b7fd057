// kvFiles: the file, folder and date helpers that need the operating system (drives,
// attributes, the user's date format, the plugin's own file). Paths are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kvPlatform.h"

namespace glimmerax {

// UTF-8 text to a native path and back. Windows paths are UTF-16 (never the ANSI code page);
// malformed UTF-8 or UTF-16 becomes U+FFFD there instead of throwing as the standard
// conversions do. Elsewhere a path is its bytes, so any text survives the round trip.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Strips one pair of surrounding double quotes and blanks; true for an existing entry that
// is not a folder. A drive-letter path on a drive that is not ready is false at once.
bool FileExistsChecked(std::string_view path);

// mask is "folder<delim>pattern[;pattern...]" with * and ? wildcards. Appends the names
// (without folder) of matching entries that are not folders, then sorts the whole list
// case-insensitively; existing entries stay. A mask without a folder lists nothing.
// attr holds kFileAttr* bits (kvPlatform.h): 0 finds ordinary files only (no hidden, system
// or folder entries). True when the last pattern found at least one entry. A null list
// throws std::logic_error("Assertion failure").
bool ListFiles(std::string_view mask, uint32_t attr, std::vector<std::string>* list);

// Last-write time of the first entry matching path (wildcards * ? allowed in the last
// component), in local time, as days with fraction since 30 December 1899; 0 when nothing
// matches.
double GetFileDateTime(std::string_view path);
// GetFileDateTime as the user's short date. Windows: the user locale's short date format.
// Linux: strftime "%x" under whatever LC_TIME the process has (the host sets the locale;
// a plugin must not call setlocale), which is "mm/dd/yy" in the C locale.
std::string GetFileDateText(std::string_view path);
// GetFileDateText of the plugin's own library file.
std::string GetModuleDateText();

}  // namespace glimmerax
