// Writes the fuzzer's seed chunks into a folder: glimmerax-chunk-corpus tests/fuzz/corpus
// Each file is one selector byte (1 bank form, 0 program form) and then the chunk, the
// layout ChunkCheck reads. "ok-" seeds load, "bad-" seeds must be refused.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/kvBytes.h"
#include "common/kvMessageDialog.h"
#include "plugin/kvMemoryStreamChunk.h"
#include "plugin/kvPlugin.h"
#include "plugin/kvTaggedStream.h"
#include "support/RichState.h"

namespace {

using namespace glimmerax;
using Bytes = std::vector<uint8_t>;

// The layout before 1.10: the sequences stand directly in the body, and the selection list
// has no end of its own. Two sequences, the second with fewer steps.
Bytes OldLayoutProgramChunk() {
  TMemoryStreamChunk chunk;
  TValueWriter w(chunk.Payload);
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteString("1.00");
  w.WriteString("");
  w.WriteString("");
  w.WriteString("");
  w.WriteListEnd();
  w.WriteListBegin();
  const double settings[2][9] = {{1, 8, 2, 30, 4, 1, 2, 0, 0}, {1, 16, 3, 31, 6, 0, 1, 2, 1}};
  for (int s = 0; s < 2; ++s) {
    w.WriteListBegin();
    w.WriteString(s == 0 ? "Old" : "\xC3\x84lter");
    for (double v : settings[s]) w.WriteFloat(v);
    w.WriteListEnd();
    w.WriteListBegin();
    for (int i = 0; i < (s == 0 ? 8 : 4); ++i) {
      w.WriteListBegin();
      w.WriteBoolean(i != 2);
      w.WriteFloat(10.0 * i + 0.5);
      w.WriteFloat(i);
      w.WriteListEnd();
    }
    w.WriteListEnd();
  }
  w.WriteListEnd();  // end of the sequences
  w.WriteListBegin();
  w.WriteInteger(1);
  w.WriteListEnd();  // the selection's end doubles as the body's
  w.WriteListEnd();  // no MIDI CC map
  Bytes out;
  chunk.SaveToBytes(out);
  return out;
}

Bytes BankForm(const Bytes& program) {
  Bytes out;
  AppendUint32LE(out, static_cast<uint32_t>(program.size()));
  out.insert(out.end(), program.begin(), program.end());
  return out;
}

void Write(const std::filesystem::path& folder, const std::string& name, bool bankForm,
           const Bytes& chunk) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  const char selector = bankForm ? 1 : 0;
  out.write(&selector, 1);
  out.write(reinterpret_cast<const char*>(chunk.data()),
            static_cast<std::streamsize>(chunk.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

Bytes ProgramChunkOf(TVSTPlugin& p) {
  const auto chunk = p.HostGetChunk(false);
  return Bytes(chunk.begin(), chunk.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glimmerax-chunk-corpus FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    TVSTPlugin plugin;
    const Bytes defaults = ProgramChunkOf(plugin);
    test::MakeRichState(plugin);
    const Bytes rich = ProgramChunkOf(plugin);
    const Bytes old = OldLayoutProgramChunk();

    Write(folder, "ok-default-program", false, defaults);
    Write(folder, "ok-default-bank", true, BankForm(defaults));
    Write(folder, "ok-rich-program", false, rich);
    Write(folder, "ok-rich-bank", true, BankForm(rich));
    Write(folder, "ok-old-1.00-program", false, old);
    Write(folder, "ok-old-1.00-bank", true, BankForm(old));

    // Cut inside the sequences, in an envelope that fits, so that the payload's reader
    // meets the end.
    {
      TMemoryStreamChunk cut;
      cut.Payload.assign(rich.begin() + TMemoryStreamChunk::kHeaderSize,
                         rich.begin() + static_cast<std::ptrdiff_t>(rich.size() / 2));
      Bytes bytes;
      cut.SaveToBytes(bytes);
      Write(folder, "bad-rich-truncated", false, bytes);
    }
    // The bank's length claims one byte more than the host gives.
    Bytes longer = BankForm(old);
    ++longer[0];
    Write(folder, "bad-bank-length-too-long", true, longer);
    // The envelope's payload length runs past the end.
    Bytes envelope = old;
    envelope[5] ^= 0x10;
    Write(folder, "bad-envelope-length", false, envelope);
    // The payload's signature is damaged.
    Bytes signature = old;
    signature[8 + 3] = '1';
    Write(folder, "bad-signature", false, signature);
    // A ninth sequence: the old layout has no list around the sequences to stop it.
    Bytes ninth = old;
    {
      TMemoryStreamChunk chunk;
      chunk.LoadFromBytes(old);
      // Repeat the first sequence (title list and step list) until there are nine.
      TValueReader r(chunk.Payload);
      r.ReadSignature();
      r.SkipValue();  // header
      r.ReadListBegin();
      const size_t start = r.Position();
      r.SkipValue();
      r.SkipValue();
      const Bytes sequence(chunk.Payload.begin() + static_cast<std::ptrdiff_t>(start),
                           chunk.Payload.begin() + static_cast<std::ptrdiff_t>(r.Position()));
      for (int i = 0; i < 7; ++i)
        chunk.Payload.insert(chunk.Payload.begin() + static_cast<std::ptrdiff_t>(start),
                             sequence.begin(), sequence.end());
      ninth.clear();
      chunk.SaveToBytes(ninth);
    }
    Write(folder, "bad-old-ninth-sequence", false, ninth);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerax-chunk-corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
