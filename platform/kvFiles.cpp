/*
 * Handles files named by UTF-8 strings: converts them to and from filesystem paths, checks that a
 * file exists, lists files by semicolon-separated wildcard masks, and reports a file's
 * modification time as an encoded date-time value or as short date text. Wildcards are matched
 * here rather than by the system: names and patterns go to UTF-16 and are case-folded, then "*"
 * and "?" are matched. ListFiles and GetFileDateTime both split their input at the last delimiter
 * into a folder and a name pattern and read the folder through MatchingNames. A date goes from the
 * file clock to the system clock, then to local broken-down time, then to EncodeDateTime, and
 * GetFileDateText decodes that value back into a year, month and day.
 */
#include "kvFiles.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "kvCommon.h"
#include "kvUnicode.h"

namespace glimmerax {

namespace {

namespace fs = std::filesystem;

bool IsDelimiter(char c) {
#ifdef _WIN32
  // The ':' lets a Windows path such as "C:name" split after its drive.
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

// Position just after the folder part (including its delimiter); 0 when there is none.
size_t FolderLength(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsDelimiter(path[i - 1])) return i;
  return 0;
}

bool IsBlank(char c) {
  // The unsigned cast keeps bytes above 127, such as those in UTF-8 sequences, from counting as
  // blank.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "*" and "?" wildcards, case-insensitive as on the home platform, on UTF-16 units.
bool Matches(const std::u16string& name, const std::u16string& pattern) {
  // A greedy matcher with one backtrack point: starP is the last '*' seen, and starN is how far
  // into the name that star reaches. On a mismatch, matching restarts just after the star, with
  // the star taking one more unit. For "ab.txt" against "*.txt", the '.' fails at 'a' and at 'b',
  // matches at index 2, and the rest follows.
  size_t n = 0, p = 0, starP = std::u16string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// "*.*" means every name, also those without a dot, as the system's file search has it.
std::u16string FoldPattern(std::string_view pattern) {
  // Folding both sides makes matching case-insensitive. Without the "*.*" rewrite, Matches would
  // demand a dot and reject a name such as "README".
  auto p = FoldCase(Utf8ToUtf16(pattern));
  // A new string rather than an assignment into p: GCC 12 warns falsely about the latter.
  if (p == u"*.*") return u"*";
  return p;
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Names in the folder that match pattern, in case-insensitive order; empty on any error.
std::vector<std::string> MatchingNames(std::string_view folder, std::string_view pattern) {
  // An empty folder means the current directory. The error_code overloads end the loop on a
  // failure to open or advance instead of throwing.
  std::vector<std::string> names;
  const auto folded = FoldPattern(pattern);
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(folder.empty() ? "." : folder),
                            fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = Utf8FromPath(it->path().filename());
    // Matching uses the folded form, but the name is kept in its original spelling.
    if (Matches(FoldCase(Utf8ToUtf16(name)), folded)) names.push_back(std::move(name));
  }
  return names;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto fa = FoldCase(Utf8ToUtf16(a));
  const auto fb = FoldCase(Utf8ToUtf16(b));
  // Equal folded names fall back to a byte comparison, so "A" sorts before "a" and the order is
  // deterministic.
  return fa != fb ? fa < fb : a < b;
}

void SortIgnoringCase(std::vector<std::string>& list) {
  std::vector<std::pair<std::u16string, std::string>> keyed;
  keyed.reserve(list.size());
  // Each name is folded once rather than at every comparison. The pairs compare their folded key
  // first and then the original, which is the same order LessIgnoringCase gives.
  for (auto& s : list) keyed.emplace_back(FoldCase(Utf8ToUtf16(s)), std::move(s));
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].second);
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  const std::u16string wide = Utf8ToUtf16(utf8);
  // On Windows the text is converted to UTF-16 and widened to wchar_t; elsewhere the bytes are
  // used as they are.
  return fs::path(std::wstring(wide.begin(), wide.end()));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string Utf8FromPath(const fs::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  return path.native();
#endif
}

bool FileExistsChecked(std::string_view path) {
  // One leading quote and one trailing quote are removed before blanks are trimmed.
  if (!path.empty() && path.front() == '"') path.remove_prefix(1);
  if (!path.empty() && path.back() == '"') path.remove_suffix(1);
  path = TrimBlanks(path);
  if (path.empty()) return false;
  // A missing card-reader or network drive must fail here, before a file system call.
  if (path.size() >= 3 && path.substr(1, 2) == ":\\" && !platform::IsDriveReady(path.substr(0, 3)))
    return false;
  std::error_code ec;
  const auto st = fs::status(PathFromUtf8(path), ec);
  // True only for something that exists and is not a directory. A status error gives false.
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool ListFiles(std::string_view mask, uint32_t attr, std::vector<std::string>* list) {
  if (list == nullptr) throw std::logic_error("Assertion failure");
  const size_t folderLen = FolderLength(mask);
  // A mask with no folder part returns false and leaves the list untouched.
  if (folderLen == 0) return false;
  const std::string_view folder = mask.substr(0, folderLen);
  std::string_view patterns = mask.substr(folderLen);

  constexpr uint32_t kExcludable = kFileAttrHidden | kFileAttrSystem | kFileAttrDirectory;
  // Hidden, system and directory entries are excluded unless attr includes them, so attr 0
  // excludes all three.
  const uint32_t excluded = ~attr & kExcludable;
  bool lastFound = false;
  for (;;) {
    const size_t semi = patterns.find(';');
    const std::string_view pattern = TrimBlanks(patterns.substr(0, semi));
    size_t found = 0;
    // An empty pattern, as in "a;;b" or a trailing ';', finds nothing, and so yields false when it
    // comes last.
    if (!pattern.empty()) {
      for (auto& name : MatchingNames(folder, pattern)) {
        const uint32_t a = platform::FileAttributes(std::string(folder) + name);
        if (a == platform::kFileAttrInvalid || (a & excluded) != 0) continue;
        ++found;
        // Directories that pass the filter count toward found but are never added to the list.
        if ((a & kFileAttrDirectory) == 0) list->push_back(std::move(name));
      }
    }
    SortIgnoringCase(*list);
    lastFound = found > 0;
    if (semi == std::string_view::npos) break;
    patterns.remove_prefix(semi + 1);
  }
  return lastFound;
}

// Returns 0.0 on any failure: an empty path, wildcards in the folder part, no match, a missing
// file, or a failed local-time conversion. With wildcards in the name part, it dates the lowest
// name in case-insensitive order.
double GetFileDateTime(std::string_view path) {
  std::string target(path);
  const size_t folderLen = FolderLength(path);
  if (HasWildcards(path.substr(folderLen))) {
    auto names = MatchingNames(path.substr(0, folderLen), path.substr(folderLen));
    if (names.empty()) return 0.0;
    // Directory order is arbitrary on Linux; the first name in sorted order is stable.
    target = std::string(path.substr(0, folderLen)) +
             *std::min_element(names.begin(), names.end(), LessIgnoringCase);
  } else if (HasWildcards(path) || path.empty()) {
    return 0.0;
  }
  std::error_code ec;
  const auto written = fs::last_write_time(PathFromUtf8(target), ec);
  if (ec) return 0.0;
  using namespace std::chrono;
  // Flooring rather than truncating keeps the fraction in [0,1) even before the epoch. For
  // example, 12:00:05.25 splits into secs 12:00:05 and sub 0.25.
  const auto sys = time_point_cast<microseconds>(file_clock::to_sys(written));
  const auto secs = floor<seconds>(sys);
  const std::time_t t = system_clock::to_time_t(secs);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return 0.0;
#else
  if (localtime_r(&t, &local) == nullptr) return 0.0;
#endif
  const double sub = duration<double>(sys - secs).count();
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections. The fraction of a second
  // goes back into the seconds argument.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec + sub);
}

std::string GetFileDateText(std::string_view path) {
  const double dt = GetFileDateTime(path);
  // Formats only the year, month and day of GetFileDateTime's value and drops the time of day.
  int y = 1899, m = 12, d = 30;
  DecodeDate(dt, y, m, d);
  return platform::ShortDateText(y, m, d);
}

std::string GetModuleDateText() {
  // The date of the running module's own file.
  return GetFileDateText(platform::ModuleFilePath());
}

}  // namespace glimmerax
