/*
 * Tests the tagged value stream. TValueWriter appends each value to a byte vector as a one-byte
 * tag followed by a little-endian body, and TValueReader walks a byte span, checking each tag
 * against the kind of read asked for. The tests pin the writer's output byte for byte and check
 * which tags each typed read accepts. They also drive both reading styles (typed reads and
 * SkipValue) over truncated, corrupted and deeply nested input, where every failure must surface
 * as an EStreamError carrying one of the shared error texts. The extended-float tests check the
 * 80-bit conversion in both directions, including rounding, denormals, infinities and NaN.
 */
#include "plugin/kvTaggedStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace glimmerax {
namespace {

using Bytes = std::vector<uint8_t>;

// Taking ints lets tags and body bytes be listed together. Each value is narrowed to a byte.
Bytes B(std::initializer_list<int> values) {
  return Bytes(values.begin(), values.end());
}

// a is taken by value, so the caller's vector is not changed.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Ascii(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The 80-bit pattern as stored: significand, then sign and exponent.
Bytes Extended(uint64_t mantissa, uint16_t signExponent) {
  Bytes out;
  // The significand goes low byte first. For 1ull << 63 this gives seven zero bytes, then 0x80.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(mantissa >> (8 * i)));
  // Sign and exponent follow, low byte first: 0x3FFF is written as FF 3F.
  out.push_back(static_cast<uint8_t>(signExponent));
  out.push_back(static_cast<uint8_t>(signExponent >> 8));
  return out;
}

Bytes Written(const std::function<void(TValueWriter&)>& write) {
  Bytes out;
  TValueWriter writer(out);
  write(writer);
  return out;
}

// The text of the EStreamError thrown by f, or "" when f returns.
std::string StreamError(const std::function<void()>& f) {
  // Only EStreamError is caught; any other exception escapes and fails the test.
  try {
    f();
  } catch (const EStreamError& e) {
    return e.what();
  }
  return "";
}

bool SameDouble(double a, double b) {
  // Any NaN matches any NaN; sign is checked separately where it matters. Other values compare bit
  // for bit, so 0.0 and -0.0 differ.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integers take the smallest form that holds them: -128..127 uses 0x02 with one byte,
// -32768..32767 uses 0x03 with two, and anything else uses 0x04 with four. For example, 128
// becomes 03 80 00. Floats are 0x05 plus ten extended bytes, singles are 0x0F plus four, and
// booleans are bare tags.
TEST(TaggedStream, WriterEncodesScalarsByteForByte) {
  const struct {
    const char* what;
    std::function<void(TValueWriter&)> write;
    Bytes expected;
  } cases[] = {
      {"signature", [](auto& w) { w.WriteSignature(); }, Ascii("TPF0")},
      {"list", [](auto& w) { w.WriteListBegin(), w.WriteListEnd(); }, B({0x01, 0x00})},
      {"5", [](auto& w) { w.WriteInteger(5); }, B({0x02, 0x05})},
      {"-1", [](auto& w) { w.WriteInteger(-1); }, B({0x02, 0xFF})},
      {"127", [](auto& w) { w.WriteInteger(127); }, B({0x02, 0x7F})},
      {"-128", [](auto& w) { w.WriteInteger(-128); }, B({0x02, 0x80})},
      {"128", [](auto& w) { w.WriteInteger(128); }, B({0x03, 0x80, 0x00})},
      {"-129", [](auto& w) { w.WriteInteger(-129); }, B({0x03, 0x7F, 0xFF})},
      {"300", [](auto& w) { w.WriteInteger(300); }, B({0x03, 0x2C, 0x01})},
      {"32767", [](auto& w) { w.WriteInteger(32767); }, B({0x03, 0xFF, 0x7F})},
      {"-32768", [](auto& w) { w.WriteInteger(-32768); }, B({0x03, 0x00, 0x80})},
      {"32768", [](auto& w) { w.WriteInteger(32768); }, B({0x04, 0x00, 0x80, 0x00, 0x00})},
      {"70000", [](auto& w) { w.WriteInteger(70000); }, B({0x04, 0x70, 0x11, 0x01, 0x00})},
      {"INT32_MIN", [](auto& w) { w.WriteInteger(INT32_MIN); }, B({0x04, 0, 0, 0, 0x80})},
      {"float 32", [](auto& w) { w.WriteFloat(32.0f); },
       B({0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x04, 0x40})},
      {"float 1", [](auto& w) { w.WriteFloat(1.0f); },
       B({0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {"float 0", [](auto& w) { w.WriteFloat(0.0f); }, Cat(B({0x05}), Bytes(10, 0))},
      {"float -0", [](auto& w) { w.WriteFloat(-0.0f); }, Cat(B({0x05}), Extended(0, 0x8000))},
      {"float 0.5", [](auto& w) { w.WriteFloat(0.5f); },
       Cat(B({0x05}), Extended(1ull << 63, 0x3FFE))},
      {"float -2", [](auto& w) { w.WriteFloat(-2.0f); },
       Cat(B({0x05}), Extended(1ull << 63, 0xC000))},
      {"float 63.37", [](auto& w) { w.WriteFloat(63.37f); },
       Cat(B({0x05}), Extended(0xFD7AE10000000000, 0x4004))},
      {"float smallest denormal", [](auto& w) { w.WriteFloat(FLT_TRUE_MIN); },
       Cat(B({0x05}), Extended(1ull << 63, 0x3FFF - 149))},
      {"double smallest denormal", [](auto& w) { w.WriteFloat(DBL_TRUE_MIN); },
       Cat(B({0x05}), Extended(1ull << 63, 0x3FFF - 1074))},
      {"float +inf", [](auto& w) { w.WriteFloat(kInf); },
       Cat(B({0x05}), Extended(1ull << 63, 0x7FFF))},
      {"float -inf", [](auto& w) { w.WriteFloat(-kInf); },
       Cat(B({0x05}), Extended(1ull << 63, 0xFFFF))},
      {"float NaN", [](auto& w) { w.WriteFloat(kNaN); },
       Cat(B({0x05}), Extended(3ull << 62, 0x7FFF))},
      {"float -NaN", [](auto& w) { w.WriteFloat(-kNaN); },
       Cat(B({0x05}), Extended(3ull << 62, 0xFFFF))},
      {"single 1", [](auto& w) { w.WriteSingle(1.0f); }, B({0x0F, 0x00, 0x00, 0x80, 0x3F})},
      {"true", [](auto& w) { w.WriteBoolean(true); }, B({0x09})},
      {"false", [](auto& w) { w.WriteBoolean(false); }, B({0x08})},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.what;
}

// Up to 255 ASCII bytes use 0x06 with a one-byte length, and 256 switch to 0x0C with four. With
// non-ASCII text, UTF-8 is used unless its byte count is at least twice the UTF-16 unit count. For
// example, 5 bytes against 4 units gives 0x14. A four-byte sequence becomes two UTF-16 units.
// Empty text has 0 >= 2 x 0, so it gets 0x12 with a zero count.
TEST(TaggedStream, WriterPicksTheTextKindByEncodedSizes) {
  const struct {
    std::string in;
    Bytes expected;
  } cases[] = {
      {"", B({0x12, 0, 0, 0, 0})},
      {"Preset", Cat(B({0x06, 6}), Ascii("Preset"))},
      {std::string(255, 'x'), Cat(B({0x06, 0xFF}), Bytes(255, 'x'))},
      {std::string(256, 'x'), Cat(B({0x0C, 0x00, 0x01, 0, 0}), Bytes(256, 'x'))},
      // UTF-8 at least twice the UTF-16 unit count: UTF-16.
      {"\xC3\xA9", B({0x12, 1, 0, 0, 0, 0xE9, 0x00})},
      {"\xE6\x97\xA5", B({0x12, 1, 0, 0, 0, 0xE5, 0x65})},
      {"\xF0\x9F\x8E\xB5", B({0x12, 2, 0, 0, 0, 0x3C, 0xD8, 0xB5, 0xDF})},
      // Mostly ASCII with some non-ASCII: UTF-8.
      {"Abc\xC3\xA9", B({0x14, 5, 0, 0, 0, 'A', 'b', 'c', 0xC3, 0xA9})},
      {"a\xC3\xA9", B({0x14, 3, 0, 0, 0, 'a', 0xC3, 0xA9})},
      {std::string(300, 'x') + "\xC3\xA9",
       Cat(B({0x14, 0x2E, 0x01, 0, 0}), Cat(Bytes(300, 'x'), B({0xC3, 0xA9})))},
      // Bad input is repaired first, and the repaired text decides.
      {"\xFF", B({0x12, 1, 0, 0, 0, 0xFD, 0xFF})},
      {"ab\xFF", B({0x14, 5, 0, 0, 0, 'a', 'b', 0xEF, 0xBF, 0xBD})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](TValueWriter& w) { w.WriteString(c.in); }), c.expected)
        << testing::PrintToString(c.in.substr(0, 16));
  }
}

// One sample value of each tag, with what each accepting reader returns for it.
struct Sample {
  // The tag byte identifies the sample. It equals bytes[0] in every sample.
  uint8_t tag;
  Bytes bytes;
  double number = 0;
  std::string text;
};

std::vector<Sample> Samples() {
  // Short (0x06) and long (0x0C) texts are not read as UTF-8: 0x80 and 0xE9 come back as the
  // multi-byte UTF-8 shown. Tag 0x13 holds an 8-byte integer, here 2^40, and 0x15 an 8-byte
  // double, here 0.25.
  std::vector<Sample> samples = {
      {0x02, B({0x02, 0xFB}), -5, ""},
      {0x03, B({0x03, 0x2C, 0x01}), 300, ""},
      {0x04, B({0x04, 0x70, 0x11, 0x01, 0x00}), 70000, ""},
      {0x05, Cat(B({0x05}), Extended(1ull << 63, 0x4004)), 32, ""},
      {0x06, B({0x06, 2, 'a', 0x80}), 0, "a\xE2\x82\xAC"},
      {0x08, B({0x08}), 0, ""},
      {0x09, B({0x09}), 1, ""},
      {0x0C, B({0x0C, 1, 0, 0, 0, 0xE9}), 0, "\xC3\xA9"},
      {0x0F, B({0x0F, 0x00, 0x00, 0x00, 0x3F}), 0.5, ""},
      {0x12, B({0x12, 1, 0, 0, 0, 0xAC, 0x20}), 0, "\xE2\x82\xAC"},
      {0x13, B({0x13, 0, 0, 0, 0, 0, 1, 0, 0}), 1099511627776.0, ""},
      {0x14, B({0x14, 2, 0, 0, 0, 0xC3, 0xA9}), 0, "\xC3\xA9"},
      {0x15, B({0x15, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F}), 0.25, ""},
  };
  // The remaining tags get sixteen zero bytes each, so a reader that wrongly accepted one would
  // still have data to read.
  for (const int tag : {0x00, 0x01, 0x07, 0x0A, 0x0B, 0x0D, 0x0E, 0x10, 0x11, 0x16, 0xFF}) {
    samples.push_back({static_cast<uint8_t>(tag), Cat(B({tag}), Bytes(16, 0)), 0, ""});
  }
  return samples;
}

// A rejected tag must leave Position at 0, because the tag is checked before anything is consumed.
// An accepted sample must be consumed completely. ReadFloat takes 0x05 and 0x15 but not 0x0F, and
// ReadSingle takes 0x0F but not 0x05 or 0x15.
TEST(TaggedStream, EachReadAcceptsItsKindsAndRejectsTheRest) {
  const struct {
    const char* what;
    std::set<uint8_t> accepts;
    std::function<void(TValueReader&, const Sample&)> readAndCheck;
  } readers[] = {
      {"ReadInteger",
       {0x02, 0x03, 0x04},
       [](auto& r, auto& s) { EXPECT_EQ(r.ReadInteger(), static_cast<int32_t>(s.number)); }},
      {"ReadFloat",
       {0x02, 0x03, 0x04, 0x05, 0x13, 0x15},
       [](auto& r, auto& s) { EXPECT_EQ(r.ReadFloat(), s.number); }},
      {"ReadSingle",
       {0x02, 0x03, 0x04, 0x0F, 0x13},
       [](auto& r, auto& s) { EXPECT_EQ(r.ReadSingle(), static_cast<float>(s.number)); }},
      {"ReadBoolean",
       {0x08, 0x09},
       [](auto& r, auto& s) { EXPECT_EQ(r.ReadBoolean(), s.number != 0); }},
      {"ReadString",
       {0x06, 0x0C, 0x12, 0x14},
       [](auto& r, auto& s) { EXPECT_EQ(r.ReadString(), s.text); }},
  };
  for (const auto& reader : readers) {
    for (const Sample& sample : Samples()) {
      SCOPED_TRACE(testing::Message() << reader.what << " on tag " << int(sample.tag));
      TValueReader r(sample.bytes);
      if (reader.accepts.count(sample.tag)) {
        EXPECT_EQ(StreamError([&] { reader.readAndCheck(r, sample); }), "");
        EXPECT_TRUE(r.AtEnd());
      } else {
        EXPECT_EQ(StreamError([&] { reader.readAndCheck(r, sample); }), kPropertyValueError);
        EXPECT_EQ(r.Position(), 0u);
      }
    }
  }
}

TEST(TaggedStream, SignatureAndListStructure) {
  const Bytes good = Ascii("TPF0"), bad = Ascii("TPF1"), cut = Ascii("TPF");
  EXPECT_EQ(StreamError([&] { TValueReader(good).ReadSignature(); }), "");
  // A wrong four-byte signature is a format error, while fewer than four bytes is a read error.
  EXPECT_EQ(StreamError([&] { TValueReader(bad).ReadSignature(); }), kStreamFormatError);
  EXPECT_EQ(StreamError([&] { TValueReader(cut).ReadSignature(); }), kStreamReadError);
  EXPECT_EQ(StreamError([&] { TValueReader({}).NextTag(); }), kStreamReadError);

  const Bytes list = B({0x01, 0x02, 0x07, 0x00});
  TValueReader r(list);
  // A mismatched structural read throws without consuming, so the next reads still see the same
  // tag.
  EXPECT_EQ(StreamError([&] { r.ReadListEnd(); }), kPropertyValueError);
  r.ReadListBegin();
  EXPECT_FALSE(r.EndOfList());
  EXPECT_EQ(StreamError([&] { r.ReadListBegin(); }), kPropertyValueError);
  EXPECT_EQ(r.ReadInteger(), 7);
  // EndOfList only peeks at the 0x00 tag; ReadListEnd consumes it.
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.Position(), 4u);
  // At the end of the data, EndOfList throws a read error instead of returning a value.
  EXPECT_EQ(StreamError([&] { r.EndOfList(); }), kStreamReadError);
}

TEST(TaggedStream, LengthsBeyondTheDataFailBeforeAllocating) {
  // Each declared length exceeds the bytes that remain. Checking before allocating makes
  // 0xFFFFFFFF fail at once. Count 0x80000000 doubled is 2^32, which is 0 in 32 bits, and count 1
  // needs two bytes but has one.
  const Bytes cases[] = {
      B({0x06, 5, 'a'}),
      B({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
      B({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
      B({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}),
      B({0x12, 0x00, 0x00, 0x00, 0x80, 'a', 0}),  // 2 x count wraps in 32 bits
      B({0x12, 1, 0, 0, 0, 'a'}),                 // half a code unit
  };
  for (const Bytes& c : cases) {
    EXPECT_EQ(StreamError([&] { TValueReader(c).ReadString(); }), kStreamReadError);
    // SkipValue must apply the same length checks as ReadString.
    EXPECT_EQ(StreamError([&] { TValueReader(c).SkipValue(); }), kStreamReadError);
  }
}

// A stream with every kind the writer emits plus the ones only other writers do.
Bytes MixedStream() {
  Bytes out = Written([](TValueWriter& w) {
    w.WriteSignature();
    w.WriteListBegin();
    w.WriteInteger(-5);
    w.WriteInteger(300);
    w.WriteInteger(70000);
    w.WriteFloat(63.37f);
    w.WriteSingle(-0.25f);
    w.WriteBoolean(true);
    w.WriteBoolean(false);
    w.WriteString("Preset");
    w.WriteString(std::string(256, 'x'));
    w.WriteString("\xC3\xA9");
    w.WriteString("Abc\xC3\xA9");
    w.WriteListBegin();
    w.WriteListEnd();
  });
  // These raw tags come from other writers: an 8-byte integer, an 8-byte double, and a long text
  // whose byte 0x80 reads back as a three-byte UTF-8 sequence.
  out = Cat(out, B({0x13, 0, 0, 0, 0, 0, 1, 0, 0}));
  out = Cat(out, B({0x15, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F}));
  out = Cat(out, B({0x0C, 1, 0, 0, 0, 0x80}));
  // This closes the outer list opened after the signature.
  out.push_back(0x00);
  return out;
}

void ReadMixedStream(TValueReader& r) {
  r.ReadSignature();
  r.ReadListBegin();
  EXPECT_EQ(r.ReadInteger(), -5);
  EXPECT_EQ(r.ReadInteger(), 300);
  EXPECT_EQ(r.ReadInteger(), 70000);
  // ReadFloat returns a double, so it is narrowed before comparing with the float that was
  // written.
  EXPECT_EQ(static_cast<float>(r.ReadFloat()), 63.37f);
  EXPECT_EQ(r.ReadSingle(), -0.25f);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadString(), "Preset");
  EXPECT_EQ(r.ReadString(), std::string(256, 'x'));
  EXPECT_EQ(r.ReadString(), "\xC3\xA9");
  EXPECT_EQ(r.ReadString(), "Abc\xC3\xA9");
  r.ReadListBegin();
  r.ReadListEnd();
  EXPECT_EQ(r.ReadFloat(), 1099511627776.0);
  EXPECT_EQ(r.ReadFloat(), 0.25);
  EXPECT_EQ(r.ReadString(), "\xE2\x82\xAC");
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
}

// One SkipValue on the outer list must consume every nested value through its matching end.
void SkipMixedStream(TValueReader& r) {
  r.ReadSignature();
  r.SkipValue();
}

TEST(TaggedStream, ReadsBackAndFailsCleanlyOnEveryTruncation) {
  const Bytes full = MixedStream();
  for (const auto walk : {&ReadMixedStream, &SkipMixedStream}) {
    {
      TValueReader r(full);
      EXPECT_EQ(StreamError([&] { walk(r); }), "");
      EXPECT_TRUE(r.AtEnd());
    }
    // Every shorter prefix, including the empty one and those that cut the signature, must end in
    // a read error.
    for (size_t n = 0; n < full.size(); ++n) {
      // An exact-size copy, so that the sanitizer sees any read past the end.
      const Bytes prefix(full.begin(), full.begin() + n);
      TValueReader r(prefix);
      EXPECT_EQ(StreamError([&] { walk(r); }), kStreamReadError) << "prefix " << n;
    }
  }
}

// Reads whatever the tags announce until the data ends or a read fails.
void ReadByTags(TValueReader& r) {
  r.ReadSignature();
  while (!r.AtEnd()) {
    switch (static_cast<uint8_t>(r.NextTag())) {
      case 0x00:
        r.ReadListEnd();
        break;
      case 0x01:
        r.ReadListBegin();
        break;
      case 0x02:
      case 0x03:
      case 0x04:
        r.ReadInteger();
        break;
      case 0x08:
      case 0x09:
        r.ReadBoolean();
        break;
      case 0x0F:
        r.ReadSingle();
        break;
      case 0x06:
      case 0x0C:
      case 0x12:
      case 0x14:
        r.ReadString();
        break;
      default:
        r.ReadFloat();
        break;
    }
  }
}

TEST(TaggedStream, SurvivesCorruptedBytes) {
  const Bytes full = MixedStream();
  for (size_t i = 0; i < full.size(); ++i) {
    // Each byte is overwritten in turn with each of these six values. Only the known error texts
    // may result; any other exception escapes StreamError and fails the test.
    for (const uint8_t v : {0x00, 0x01, 0x12, 0x7F, 0x80, 0xFF}) {
      Bytes bytes = full;
      bytes[i] = v;
      for (const auto walk : {&ReadByTags, &SkipMixedStream}) {
        TValueReader r(bytes);
        const std::string error = StreamError([&] { walk(r); });
        EXPECT_TRUE(error.empty() || error == kStreamReadError || error == kPropertyValueError ||
                    error == kStreamFormatError)
            << error;
      }
    }
  }
}

TEST(TaggedStream, SkipsDeepNestingWithoutRecursion) {
  // 2^20 list begins with no ends must fail as a read error, not exhaust the stack.
  Bytes nested(1 << 20, 0x01);
  EXPECT_EQ(StreamError([&] { TValueReader(nested).SkipValue(); }), kStreamReadError);
  // Padding to 2 << 20 appends exactly 2^20 list ends, one for each begin, so the skip must end
  // exactly at the end of the data.
  nested.resize(2 << 20, 0x00);
  TValueReader r(nested);
  r.SkipValue();
  EXPECT_TRUE(r.AtEnd());
}

TEST(TaggedStream, ExtendedRoundTripsFloatsAndDoublesExactly) {
  const float floats[] = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      0.5f,
      127.0f,
      63.37f,
      -2.75f,
      3.14159f,
      1e-40f,
      FLT_MIN,
      FLT_TRUE_MIN,
      FLT_MAX,
      -FLT_MAX,
      static_cast<float>(kInf),
      static_cast<float>(-kInf),
  };
  // Each value is written both as extended and as single, then read back in that order from one
  // reader. Both must match bit for bit, including -0, denormals and infinities.
  for (const float f : floats) {
    const Bytes bytes = Written([&](TValueWriter& w) {
      w.WriteFloat(f);
      w.WriteSingle(f);
    });
    TValueReader r(bytes);
    const double back = r.ReadFloat();
    EXPECT_TRUE(SameDouble(back, f)) << f << " came back as " << back;
    EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(back)), std::bit_cast<uint32_t>(f)) << f;
    EXPECT_EQ(std::bit_cast<uint32_t>(r.ReadSingle()), std::bit_cast<uint32_t>(f)) << f;
  }
  // The 64-bit extended significand holds a double's 53 bits exactly, so these must round-trip
  // with no rounding.
  const double doubles[] = {
      0.1,
      -1e300,
      DBL_MAX,
      DBL_MIN,
      DBL_TRUE_MIN,
      -DBL_TRUE_MIN,
      2.2250738585072009e-308,  // largest denormal
  };
  for (const double d : doubles) {
    const Bytes bytes = Written([&](TValueWriter& w) { w.WriteFloat(d); });
    EXPECT_TRUE(SameDouble(TValueReader(bytes).ReadFloat(), d)) << d;
  }
  // A NaN's sign must survive the round trip; its payload is not checked.
  for (const double nan : {kNaN, -kNaN}) {
    const Bytes bytes = Written([&](TValueWriter& w) { w.WriteFloat(nan); });
    const double back = TValueReader(bytes).ReadFloat();
    EXPECT_TRUE(std::isnan(back));
    EXPECT_EQ(std::signbit(back), std::signbit(nan));
  }
}

// An extended value is its significand x 2^(exponent - 0x3FFF - 63). The explicit top bit is not
// required to be set: 0x4000... at the bias gives 0.5. A zero significand gives 0 at any exponent
// except 0x7FFF.
TEST(TaggedStream, ExtendedDecodesHandWrittenPatterns) {
  constexpr uint64_t kOne = 1ull << 63;
  constexpr uint16_t kBias = 0x3FFF;
  const struct {
    uint64_t mantissa;
    uint16_t signExponent;
    double expected;
  } cases[] = {
      {kOne, kBias, 1.0},
      {kOne, kBias - 1, 0.5},
      {kOne, 0xC000, -2.0},
      {3ull << 62, 0x4000, 3.0},
      {0, 0x0000, 0.0},
      {0, 0x1234, 0.0},                   // zero significand
      {0x4000000000000000, kBias, 0.5},   // unnormal: explicit bit clear
      {0x0000000000000001, 0x0000, 0.0},  // 80-bit denormal
      // Rounding to 53 bits, ties to even.
      {0x8000000000000400, kBias, 1.0},
      {0x8000000000000401, kBias, 1.0 + 0x1p-52},
      {0x8000000000000C00, kBias, 1.0 + 0x1p-51},
      {0xFFFFFFFFFFFFF800, kBias + 1023, DBL_MAX},
      {0xFFFFFFFFFFFFFFFF, kBias + 1023, kInf},     // rounds past DBL_MAX
      {0xFFFFFFFFFFFFFFFF, kBias - 1023, DBL_MIN},  // denormal rounds up to normal
      {kOne, kBias - 1074, DBL_TRUE_MIN},
      {kOne, kBias - 1075, 0.0},  // half the smallest denormal: ties to even
      {kOne + 1, kBias - 1075, DBL_TRUE_MIN},
      {kOne, kBias - 1076, 0.0},
      {kOne, 0x0001, 0.0},
      {kOne, 0x8001, -0.0},
      // Out of range and special.
      {kOne, 0x7FFE, kInf},
      {kOne, 0xFFFE, -kInf},
      {kOne, 0x7FFF, kInf},
      {kOne, 0xFFFF, -kInf},
      {0, 0x7FFF, kInf},  // pseudo-infinity
      {3ull << 62, 0x7FFF, kNaN},
      {kOne + 1, 0xFFFF, -kNaN},
  };
  for (const auto& c : cases) {
    const Bytes bytes = Cat(B({0x05}), Extended(c.mantissa, c.signExponent));
    const double value = TValueReader(bytes).ReadFloat();
    EXPECT_TRUE(SameDouble(value, c.expected))
        << std::hex << c.mantissa << " " << c.signExponent << " gave " << value;
    if (std::isnan(value)) {
      EXPECT_EQ(std::signbit(value), std::signbit(c.expected));
    }
  }
}

}  // namespace
}  // namespace glimmerax
