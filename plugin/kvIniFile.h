// kvIniFile: a settings file in the INI form ("[Section]" lines, then "Key=Value" lines),
// kept in memory between loading and UpdateFile.
//
// The file belongs to the user as much as to us: every line we do not write (other
// sections and keys, comments, blank lines, whatever a later version adds) stays as it
// was and where it was. A changed key is rewritten in place, a new key goes after the last
// entry of its section, a new section at the end of the file.
//
// Names compare ASCII-case-insensitively and the first matching section and key count, as
// with the Windows profile functions. Keys and values are trimmed of blanks and tabs; a
// value in one pair of matching quotes loses them. Lines starting with ';' or '#' are
// comments.
//
// Line endings: LF and CRLF are both read. A file keeps the line ending of its first line
// break, so a file that a user or another system edited does not flip on every save; a
// new file (or one without a line break) gets the platform's own (CRLF on Windows, LF
// elsewhere). A UTF-8 byte order mark is kept. The file always ends with a line break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerax {

class TIniFile {
 public:
  // Reads the file (UTF-8). A missing file reads as empty; one that exists but cannot be
  // read throws std::system_error, so that nothing is later written over it.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const noexcept { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // A decimal integer with an optional sign that fits 32 bits; anything else gives def.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

  // Names must be non-empty, without surrounding blanks and line breaks; a section name
  // cannot hold ']', a key cannot hold '=' or start with '[', ';' or '#'. Values cannot
  // hold line breaks. Anything else throws std::invalid_argument.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // Writes the whole file atomically: readers see the old or the new file, and on failure
  // the old one is left as it was. False with *error (when given) on failure.
  bool UpdateFile(std::string* error);

 private:
  struct TEntry {
    size_t Line;
    std::string_view Key;
    std::string_view Value;
  };
  // [first, end) line range of the first section with that name; first == npos if none.
  std::pair<size_t, size_t> FindSection(std::string_view section) const;
  bool FindEntry(size_t first, size_t end, std::string_view key, TEntry& entry) const;

  std::string fileName_;
  std::vector<std::string> lines_;
  std::string lineBreak_;
  bool byteOrderMark_ = false;
};

}  // namespace glimmerax
