/*
 * Reads and writes the chunk envelope. SaveToBytes appends the name, the little-endian length and
 * the payload. LoadFromBytes checks the name and length, then copies the payload. The file methods
 * read a whole file into memory or write the finished bytes out, and FileError turns stream
 * failures into std::system_error.
 */
#include "kvMemoryStreamChunk.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "kvBytes.h"
#include "kvFiles.h"

namespace glimmerax {
namespace {

[[noreturn]] void FileError(const char* what, const std::filesystem::path& path) {
  // A stream can fail without setting errno, so EIO stands in and the error never carries code 0.
  // Callers reset errno just before the stream call, so a value left over from earlier work is not
  // reported.
  const int code = errno != 0 ? errno : EIO;
  throw std::system_error(code, std::generic_category(),
                          std::string(what) + " '" + Utf8FromPath(path) + "'");
}

}  // namespace

void TMemoryStreamChunk::SaveToBytes(std::vector<uint8_t>& out) const {
  // The length field has 32 bits, so a larger payload cannot be described.
  if (Payload.size() > std::numeric_limits<uint32_t>::max()) {
    throw EStreamError("Stream write error");
  }
  const auto size = static_cast<uint32_t>(Payload.size());
  out.reserve(out.size() + kHeaderSize + Payload.size());
  out.insert(out.end(), kChunkName, kChunkName + 4);
  AppendUint32LE(out, size);
  out.insert(out.end(), Payload.begin(), Payload.end());
}

void TMemoryStreamChunk::LoadFromBytes(std::span<const uint8_t> data) {
  // The name is checked only when four bytes exist. Three bytes give a read error, while eight
  // bytes with another name give a format error.
  if (data.size() >= 4 && std::memcmp(data.data(), kChunkName, 4) != 0) {
    throw EStreamError(kStreamFormatError);
  }
  if (data.size() < kHeaderSize) throw EStreamError(kStreamReadError);
  const uint32_t size = ReadUint32LE(data.subspan(4));
  // Comparing against the bytes that remain avoids adding size to the header size, which could
  // overflow. With 10 bytes and a stored size of 3, 3 > 2 throws.
  if (size > data.size() - kHeaderSize) throw EStreamError(kStreamReadError);
  const auto payload = data.subspan(kHeaderSize, size);
  // Payload is assigned only after every check has passed, so a failure leaves it unchanged.
  Payload.assign(payload.begin(), payload.end());
}

void TMemoryStreamChunk::LoadFromFile(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) FileError("Cannot open", path);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  // Reaching the end of the file sets eof and fail as usual, so only bad() means a read failure.
  if (in.bad()) FileError("Cannot read", path);
  LoadFromBytes(bytes);
}

void TMemoryStreamChunk::SaveToFile(const std::filesystem::path& path) const {
  std::vector<uint8_t> bytes;
  // The bytes are built first, so an oversized payload throws before the file is created or
  // truncated.
  SaveToBytes(bytes);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) FileError("Cannot create", path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // close() flushes, so the check after it also catches a write or flush failure.
  out.close();
  if (!out) FileError("Cannot write", path);
}

}  // namespace glimmerax
