/*
 * Holds a settings file as a vector of raw lines and parses a line only when it is read. As a
 * result, every lookup rescans from the top and every write edits or inserts single lines. The
 * constructor records the byte order mark and the first line break; UpdateFile joins the lines
 * back with both.
 */
#include "kvIniFile.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "kvFiles.h"
#include "kvPlatform.h"

namespace glimmerax {

namespace {

#ifdef _WIN32
// Used only for a file that has no line break yet.
constexpr std::string_view kNativeLineBreak = "\r\n";
#else
constexpr std::string_view kNativeLineBreak = "\n";
#endif
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kNone = std::string::npos;

bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs count as blanks; the constructor has already removed a trailing CR.
std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Only ASCII letters are folded; UTF-8 bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Example: "\"a b\"" gives "a b", while "'x\"" and a lone "\"" stay unchanged.
std::string_view Unquote(std::string_view v) noexcept {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

enum class TLineKind { Blank, Comment, Section, Entry, Other };

struct TParsedLine {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;   // section name or key
  std::string_view Value;  // raw value of an entry, trimmed
};

// The checks run in order, so "[a=b" is a section and ";k=v" is a comment.
TParsedLine ParseLine(std::string_view line) noexcept {
  const std::string_view t = Trim(line);
  if (t.empty()) return {TLineKind::Blank, {}, {}};
  if (t.front() == ';' || t.front() == '#') return {TLineKind::Comment, {}, {}};
  if (t.front() == '[') {
    const size_t close = t.find(']');
    // A missing ']' takes the rest of the line: "[Audio" gives "Audio", and "[A] x" gives "A".
    return {TLineKind::Section, Trim(t.substr(1, close == kNone ? kNone : close - 1)), {}};
  }
  const size_t eq = t.find('=');
  if (eq == kNone) return {TLineKind::Other, {}, {}};
  const std::string_view key = Trim(t.substr(0, eq));
  // "=5" counts as Other, never as an entry with an empty key.
  if (key.empty()) return {TLineKind::Other, {}, {}};
  return {TLineKind::Entry, key, Trim(t.substr(eq + 1))};
}

bool HasLineBreak(std::string_view s) noexcept {
  return s.find_first_of("\r\n") != kNone;
}

// Names that would read back as something else, or break the file's structure.
void CheckName(std::string_view name, bool isKey) {
  // A name must equal its own trim, so leading or trailing blanks are rejected.
  bool valid = !name.empty() && Trim(name).size() == name.size() && !HasLineBreak(name);
  // A key holding '=' would split somewhere else when read back, and one starting with '[' would
  // read as a section. ParseLine catches a leading ';' or '#'. In a section name, ']' would end
  // the name early.
  if (valid && isKey)
    valid = name.find('=') == kNone && name.front() != '[' &&
            ParseLine(name).Kind != TLineKind::Comment;
  else if (valid)
    valid = name.find(']') == kNone;
  if (!valid)
    throw std::invalid_argument(std::string("Invalid settings ") + (isKey ? "key" : "section") +
                                " name '" + std::string(name) + "'");
}

// An errno of 0 becomes EIO, so the thrown error never carries code 0.
[[noreturn]] void ReadError(const char* what, const std::string& fileName, int code) {
  throw std::system_error(code != 0 ? code : EIO, std::generic_category(),
                          std::string(what) + " '" + fileName + "'");
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : fileName_(std::move(fileName)), lineBreak_(kNativeLineBreak) {
  const std::filesystem::path path = PathFromUtf8(fileName_);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // The type is checked before ec, so a missing file simply leaves lines_ empty.
  if (status.type() == std::filesystem::file_type::not_found) return;
  if (ec) ReadError("Cannot read", fileName_, ec.value());
  if (std::filesystem::is_directory(status)) ReadError("Cannot read", fileName_, EISDIR);

  // errno is cleared so that a stale value from earlier calls is not reported.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) ReadError("Cannot open", fileName_, errno);
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) ReadError("Cannot read", fileName_, errno);

  std::string_view rest = data;
  if (rest.starts_with(kByteOrderMark)) {
    byteOrderMark_ = true;
    rest.remove_prefix(kByteOrderMark.size());
  }
  // Only the first break decides: "a\r\nb\nc" keeps CRLF.
  if (const size_t lf = rest.find('\n'); lf != kNone)
    lineBreak_ = lf > 0 && rest[lf - 1] == '\r' ? "\r\n" : "\n";
  // "a\nb\n" gives two lines and "a\n\n" gives "a" and "", while a last line without a break is
  // still kept.
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == kNone ? rest.size() : lf + 1);
    // A CR anywhere else stays part of the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines_.emplace_back(line);
  }
}

// Returns the line after the first matching header up to the next header. Later sections with the
// same name are never reached, and a missing section gives {npos, size}.
std::pair<size_t, size_t> TIniFile::FindSection(std::string_view section) const {
  size_t first = kNone;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TParsedLine p = ParseLine(lines_[i]);
    if (p.Kind != TLineKind::Section) continue;
    if (first != kNone) return {first, i};
    if (SameName(p.Name, section)) first = i + 1;
  }
  return {first, lines_.size()};
}

// The first matching key wins. The stored views point into lines_ and are valid only until lines_
// changes.
bool TIniFile::FindEntry(size_t first, size_t end, std::string_view key, TEntry& entry) const {
  for (size_t i = first; i < end; ++i) {
    const TParsedLine p = ParseLine(lines_[i]);
    if (p.Kind == TLineKind::Entry && SameName(p.Name, key)) {
      entry = {i, p.Name, p.Value};
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const auto [first, end] = FindSection(section);
  TEntry entry{};
  if (first == kNone || !FindEntry(first, end, key, entry)) return std::string(def);
  return std::string(Unquote(entry.Value));
}

// Examples: "+42" gives 42, while "+" alone, "12abc" and 99999999999 (out of range) give def. A
// missing key reads as "" and also gives def.
int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const std::string text = ReadString(section, key, "");
  std::string_view digits = Trim(text);
  // from_chars takes a minus sign but no plus sign.
  if (digits.size() >= 2 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9')
    digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return def;
  return value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckName(section, false);
  CheckName(key, true);
  if (HasLineBreak(value)) throw std::invalid_argument("Invalid settings value");

  const auto [first, end] = FindSection(section);
  if (first == kNone) {
    // A blank line separates the new section from content above it, unless one is already there.
    if (!lines_.empty() && ParseLine(lines_.back()).Kind != TLineKind::Blank) lines_.emplace_back();
    lines_.push_back(std::string("[").append(section).append("]"));
    lines_.push_back(std::string(key) + "=" + std::string(value));
    return;
  }
  TEntry entry{};
  if (FindEntry(first, end, key, entry)) {
    // An unchanged value keeps the user's own spacing and quotes.
    if (Unquote(entry.Value) == value) return;
    // Keeps the existing key's spelling, but drops the old spacing and quotes.
    lines_[entry.Line] = std::string(entry.Key) + "=" + std::string(value);
    return;
  }
  // After the section's last entry, so that blank lines and comments that lead into the
  // next section stay in front of it.
  size_t at = first;
  // Example: for "[A]","x=1","","; next","[B]" the range is 1 to 4 and at becomes 2. A section
  // holding only comments gets the key right after its header.
  for (size_t i = first; i < end; ++i) {
    const TLineKind kind = ParseLine(lines_[i]).Kind;
    if (kind != TLineKind::Blank && kind != TLineKind::Comment) at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                std::string(key) + "=" + std::string(value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

// Every line, the last included, is followed by lineBreak_.
bool TIniFile::UpdateFile(std::string* error) {
  std::string text;
  if (byteOrderMark_) text += kByteOrderMark;
  for (const std::string& line : lines_) {
    text += line;
    text += lineBreak_;
  }
  return platform::WriteFileAtomically(
      fileName_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace glimmerax
