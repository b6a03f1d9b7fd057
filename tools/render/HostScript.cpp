// Host script commands, one a line (`#` starts a comment outside double quotes):
//
//   samplerate <hz>              sample rate from the next block on (default 44100)
//   blocksize <frames>           frames per block (default 512)
//   tempo <bpm>                  host tempo from the next block on (default 120)
//   timesig <num> <den>          host time signature (default 4 4)
//   param "<name>" <value>       a parameter, in its own units, through setParameter
//   steps <seq> <v0> <v1> ...    Value of steps 0, 1, ... of sequence 1..8
//   range <seq> <step> <r>       RandomRange of one step
//   play [<ppq>]                 transport plays from the next block, optionally from ppq
//   stop                         transport stopped from the next block
//   locate <ppq>                 position jumps in the next block
//   noteon <note> [<vel> [<ch>]] incoming MIDI, delivered before the next block
//   noteoff <note> [<ch>]
//   cc <cc> <value> [<ch>]
//   midi <status> <d1> <d2>      status in hex
//   blocks <n>                   process n blocks
//   seed <n>                     reseed the plugin's random source
//   load <file>                  the file's bytes go to the plugin as its state chunk
//   save <file>                  the plugin's state chunk goes to the file
//
// Relative file names are taken from the script's folder. `steps` and `range` edit the
// module's steps directly, as the editor does: only the edited sequence plans afresh.
//
// Output: "<absolute frame> <STATUS> <d1> <d2>" for every event the plugin sends.
#include "tools/render/HostScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <variant>

#include "platform/kvFiles.h"
#include "plugin/kvPlugin.h"
#include "plugin/kvTaggedStream.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/testhost/TestHost.h"
#include "vst2/kvVst2Plugin.h"

namespace glimmerax::render {

EScriptError::EScriptError(int32_t line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message),
      line_(line),
      message_(message) {}

// --- TRenderHost ----------------------------------------------------------------------

namespace {

// SaveState and LoadState both pass this form, so a file written by `save` is read back by `load`
// in the same form.
constexpr int32_t kProgramForm = 1;

// A console tool: the plugin's messages (a refused state, say) go to standard error.
class TConsoleMessages final : public IDialogService {
 public:
  // Prints caption and text, then answers at once with the request's default button when a
  // callback is given, so a plugin waiting on the answer goes on without any window.
  void ShowMessage(const TMessageDialogRequest& r, TMessageDialogDone done) override {
    std::cerr << r.Caption << ": " << r.Text << "\n";
    if (done) done(DefaultButton(r.Buttons));
  }
  void InputText(const TInputTextRequest& r, TInputTextDone done) override {
    InputTextWithoutWindow(r, done);
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone done) override {
    InputNumberWithoutWindow(r, done);
  }
};

}  // namespace

// Creates the linked-in plugin, gives it a console for its messages, starts it at the player's
// default 44100 Hz and 512 frames, and caches every parameter's name and range, which the script
// parser needs before any block is played.
TRenderHost::TRenderHost()
    : messages_(std::make_unique<TConsoleMessages>()),
      host_(std::make_unique<testhost::TTestHost>()) {
  host_->ProductName = "glimmerax-render";
  host_->AdvanceTime = false;  // every block's time comes from the script
  host_->KeepAllEvents = false;
  // The plugin is linked in; CreateEffect is what its exported VSTPluginMain runs.
  if (!host_->Load(&vst2::CreateEffect))
    throw std::runtime_error("the plugin could not be created: " + host_->Error());
  // No host call gives the plugin a place for its messages: effect->object, as for the step
  // edits. What creation raised went to standard error already.
  static_cast<TVSTPlugin*>(host_->Effect()->object)->SetDialogService(messages_.get());
  // These match TScriptPlayer's defaults; the player still announces rate and block size again
  // before its first block.
  host_->Start(44100.0, 512);
  // Sized once to the output queue's capacity and only cleared per block, so collecting a block's
  // events does not allocate in the usual case.
  output_.reserve(TMidiOutQueue::kCapacity);

  // A parameter the plugin cannot describe stops construction, since `param` lines could not be
  // range-checked without its bounds.
  const int32_t count = host_->Effect()->numParams;
  for (int32_t i = 0; i < count; ++i) {
    vst2::VstParameterProperties p{};
    if (host_->Dispatch(vst2::effGetParameterProperties, i, 0, &p) == 0)
      throw std::runtime_error("the plugin describes no parameter " + std::to_string(i));
    names_.push_back(host_->ParamName(i));
    // The integer bounds become the parameter's own units, which ParseParam maps onto 0..1.
    min_.push_back(static_cast<float>(p.minInteger));
    max_.push_back(static_cast<float>(p.maxInteger));
  }
}

// Switches the plugin off (effMainsChanged with 0) before the library closes it, as a host does on
// shutdown.
TRenderHost::~TRenderHost() {
  host_->Dispatch(vst2::effMainsChanged, 0, 0);
  host_->Close();
}

// Exact, case-sensitive match on the display name; with duplicate names the first index wins, and
// -1 means none, which ParseParam reports as an unknown parameter.
int32_t TRenderHost::ParameterIndex(std::string_view displayName) const noexcept {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == displayName) return static_cast<int32_t>(i);
  return -1;
}

// at() throws for a bad index, a negative one included, since the cast turns it into a huge size.
float TRenderHost::ParameterMin(int32_t index) const {
  return min_.at(static_cast<size_t>(index));
}

float TRenderHost::ParameterMax(int32_t index) const {
  return max_.at(static_cast<size_t>(index));
}

// Takes a value already normalized to 0..1; ParseParam does the conversion from the parameter's
// units.
void TRenderHost::SetParameter(int32_t index, float normalized) {
  host_->SetParameter(index, normalized);
}

// The rate travels in VST2's float argument, so it is narrowed to float here; the parser rejects
// rates that would not survive that.
void TRenderHost::SetSampleRate(double rate) {
  host_->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void TRenderHost::SetBlockSize(int32_t frames) {
  host_->Dispatch(vst2::effSetBlockSize, 0, frames);
}

void TRenderHost::Seed(uint64_t seed) {
  // No host call reseeds a plugin. effect->object is the module, which this tool may
  // use for this one thing only, so that renderings with random orders repeat.
  static_cast<TVSTPlugin*>(host_->Effect()->object)->Seed(seed);
}

// Copies every step of the sequence into a fresh list, lets edit change any of them by index, then
// installs the whole list and marks the state changed, so the steps edit leaves alone keep their
// current values.
template <typename Edit>
void TRenderHost::EditSteps(int32_t sequence, Edit edit) {
  // Step edits have no host call: like seed, they reach the module through effect->object,
  // the way the editor makes them (the whole list copied in, the sequence marked changed).
  auto& module = *static_cast<TVSTPlugin*>(host_->Effect()->object);
  TSequencerItem& item = module.Sequencer.Items(sequence);
  TCCStepList steps;
  for (const TCCStepItem& step : item.Steps()) steps.Add().Assign(step);
  for (int32_t i = 0; i < steps.Count(); ++i) edit(i, steps.Items(i));
  item.SetStepValues(steps);
  module.MarkStateChanged();
}

// Values beyond the list are ignored and steps beyond the values keep theirs: `steps 1 10 20`
// changes only steps 0 and 1 of sequence 0.
void TRenderHost::SetStepValues(int32_t sequence, std::span<const float> values) {
  EditSteps(sequence, [&](int32_t step, TCCStepItem& item) {
    if (static_cast<size_t>(step) < values.size()) item.SetValue(values[static_cast<size_t>(step)]);
  });
}

// Only the step with the matching index changes, though the whole list is still reinstalled.
void TRenderHost::SetStepRange(int32_t sequence, int32_t step, float range) {
  EditSteps(sequence, [&](int32_t s, TCCStepItem& item) {
    if (s == step) item.SetRandomRange(range);
  });
}

// May return an empty chunk, which the `save` command treats as a failure; the idle call lets the
// plugin show what the call raised.
std::vector<uint8_t> TRenderHost::SaveState() {
  std::vector<uint8_t> bytes = host_->GetChunk(kProgramForm);
  host_->Dispatch(vst2::effEditIdle, 0, 0);
  return bytes;
}

// A nonzero answer from SetChunk counts as the state being taken.
bool TRenderHost::LoadState(std::span<const uint8_t> chunk) {
  const bool loaded = host_->SetChunk(kProgramForm, chunk) != 0;
  // The plugin shows what a state call raised at the host's next idle call.
  host_->Dispatch(vst2::effEditIdle, 0, 0);
  return loaded;
}

// Each event goes to the test host with its three data bytes and delta; the player always builds
// them with delta 0 and sends them just before a block.
void TRenderHost::SendEvents(std::span<const TVstMidiEvent> events) {
  for (const TVstMidiEvent& e : events)
    host_->SendMidi(e.MidiData[0], e.MidiData[1], e.MidiData[2], e.DeltaFrames);
}

// Only rate, ppq, tempo and time signature are copied from time, and Playing is taken from the
// flags; the returned span points into output_ and is valid only until the next call.
std::span<const TVstMidiEvent> TRenderHost::ProcessBlock(const TVstTimeInfo& time, int32_t frames) {
  // The test host reports the frames played so far as the sample position, as the
  // script does, and makes the flags from Playing.
  host_->Time.sampleRate = time.SampleRate;
  host_->Time.ppqPos = time.PpqPos;
  host_->Time.tempo = time.Tempo;
  host_->Time.timeSigNumerator = time.TimeSigNumerator;
  host_->Time.timeSigDenominator = time.TimeSigDenominator;
  host_->Playing = (time.Flags & kVstTransportPlaying) != 0;
  // Cleared first so the span holds this block's events only.
  output_.clear();
  for (const testhost::TMidiRecord& r : host_->ProcessBlock(frames))
    output_.push_back(TVstMidiEvent{r.Data, r.DeltaFrames});
  return output_;
}

namespace {

// --- commands -------------------------------------------------------------------------

struct TSetSampleRate {
  double Rate;
};
struct TSetBlockSize {
  int32_t Frames;
};
struct TSetTempo {
  double Bpm;
};
struct TSetTimeSig {
  int32_t Numerator;
  int32_t Denominator;
};
struct TSetParameter {
  // Index into the host's parameter list; Normalized lies in 0..1.
  int32_t Index;
  float Normalized;
};
struct TSetSteps {
  // Zero-based: the script's sequence 1 arrives here as 0.
  int32_t Sequence;
  std::vector<float> Values;
};
struct TSetRange {
  int32_t Sequence;
  int32_t Step;
  float Range;
};
struct TPlay {
  // Empty when `play` has no position: the transport then goes on from where it stands.
  std::optional<double> Position;
};
struct TStop {};
struct TLocate {
  double Position;
};
struct TIncoming {
  TVstMidiEvent Event;
};
struct TProcessBlocks {
  // Zero is allowed and plays no block.
  int64_t Count;
};
struct TSeed {
  uint64_t Value;
};
// Files are read and written when their line is played: a script may load what it saved.
struct TLoad {
  std::filesystem::path File;
  // The script line, kept for errors raised when the file is read or written during playback.
  int32_t Line;
};
struct TSave {
  std::filesystem::path File;
  int32_t Line;
};

using TCommand =
    std::variant<TSetSampleRate, TSetBlockSize, TSetTempo, TSetTimeSig, TSetParameter, TSetSteps,
                 TSetRange, TPlay, TStop, TLocate, TIncoming, TProcessBlocks, TSeed, TLoad, TSave>;

// --- parsing --------------------------------------------------------------------------

struct TToken {
  // A view into the line being parsed, so it must be used or copied before ParseScript reads the
  // next line.
  std::string_view Text;
  // Set for text written in double quotes (quotes removed); such a token may be a parameter name
  // or file name but never a command or number.
  bool Quoted;
};

bool IsSpace(char c) noexcept {
  // No newline: getline removes it, and '\r' is listed so scripts with CRLF line ends parse alike.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Wraps text in single quotes for error messages: abc becomes 'abc'.
std::string Quote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// Plain decimal notation only: no exponent, infinity or NaN spellings sneak in.
bool IsDecimal(std::string_view s) noexcept {
  // An optional leading minus, digits, and an optional point with digits; at least one digit
  // overall.
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++fracDigits;
  }
  // "12", "3." and "-.5" pass; "+1", "1e3", "inf", "." and "-" fail.
  return i == s.size() && intDigits + fracDigits > 0;
}

// Splits one script line into tokens when constructed, then Parse checks the arguments and builds
// one command; every failure throws EScriptError carrying the line number.
class TLineParser {
 public:
  TLineParser(const TRenderHost& host, int32_t line, std::string_view text,
              const std::filesystem::path& folder)
      : host_(host), line_(line), folder_(folder) {
    // Tokenize can fail here, before command_ is set, so such messages carry no command name.
    Tokenize(text);
  }

  bool Empty() const noexcept { return tokens_.empty(); }

  // Precondition: Empty() is false, as tokens_[0] is read at once.
  TCommand Parse() {
    const std::string_view name = tokens_[0].Text;
    // Set before any check, so each later message is prefixed with the command name.
    command_ = name;
    if (tokens_[0].Quoted) Fail("a line starts with a command, not a quoted name");

    if (name == "samplerate") {
      Arguments(1, 1);
      const double rate = Decimal(1, "the sample rate");
      // The check is made on the float value because SetSampleRate narrows it: a 40-digit rate is
      // finite as a double but infinite as a float and is rejected.
      if (!(rate > 0.0) || !std::isfinite(static_cast<float>(rate)))
        Fail("the sample rate must be a positive number");
      return TSetSampleRate{rate};
    }
    if (name == "blocksize") {
      Arguments(1, 1);
      return TSetBlockSize{static_cast<int32_t>(Integer(1, 1, kMaxBlockSize, "the block size"))};
    }
    if (name == "tempo") {
      Arguments(1, 1);
      const double bpm = Decimal(1, "the tempo");
      if (!(bpm > 0.0)) Fail("the tempo must be a positive number");
      return TSetTempo{bpm};
    }
    if (name == "timesig") {
      Arguments(2, 2);
      return TSetTimeSig{static_cast<int32_t>(Integer(1, 1, kMaxTimeSigPart, "the numerator")),
                         static_cast<int32_t>(Integer(2, 1, kMaxTimeSigPart, "the denominator"))};
    }
    if (name == "param") return ParseParam();
    if (name == "steps") {
      // Fewer than three tokens means a sequence with no values, or nothing at all.
      if (tokens_.size() < 3) Fail("expects a sequence and at least one step value");
      // Tokens minus the command and sequence give the number of values.
      if (tokens_.size() - 2 > static_cast<size_t>(kStepCount))
        Fail("a sequence has " + std::to_string(kStepCount) + " steps");
      TSetSteps c{Sequence(1), {}};
      for (size_t i = 2; i < tokens_.size(); ++i)
        c.Values.push_back(BoundedDecimal(i, 0.0, 127.0, "a step value"));
      return c;
    }
    if (name == "range") {
      Arguments(3, 3);
      return TSetRange{Sequence(1), static_cast<int32_t>(Integer(2, 0, kStepCount - 1, "the step")),
                       BoundedDecimal(3, 0.0, 127.0, "a random range")};
    }
    if (name == "play") {
      Arguments(0, 1);
      // One token means `play` alone, with no position.
      if (tokens_.size() == 1) return TPlay{};
      return TPlay{Decimal(1, "the position")};
    }
    if (name == "stop") {
      Arguments(0, 0);
      return TStop{};
    }
    if (name == "locate") {
      Arguments(1, 1);
      return TLocate{Decimal(1, "the position")};
    }
    if (name == "noteon") {
      Arguments(1, 3);
      const auto note = DataByte(1, "the note");
      // Velocity defaults to 100 when left out.
      const auto velocity = tokens_.size() > 2 ? DataByte(2, "the velocity") : uint8_t{100};
      // The channel, if given, is the third argument of noteon, at token index 3.
      return Incoming(0x90, note, velocity, 3);
    }
    if (name == "noteoff") {
      Arguments(1, 2);
      // Note off always carries velocity 0; its optional channel is the second argument.
      return Incoming(0x80, DataByte(1, "the note"), 0, 2);
    }
    if (name == "cc") {
      Arguments(2, 3);
      return Incoming(0xB0, DataByte(1, "the controller"), DataByte(2, "the value"), 3);
    }
    if (name == "midi") {
      Arguments(3, 3);
      // The status already holds the channel, so no channel argument is taken.
      return TIncoming{TVstMidiEvent::Make(StatusByte(1), DataByte(2, "data byte 1"),
                                           DataByte(3, "data byte 2"), 0)};
    }
    if (name == "blocks") {
      Arguments(1, 1);
      return TProcessBlocks{Integer(1, 0, kMaxBlocksPerCommand, "the block count")};
    }
    if (name == "seed") {
      Arguments(1, 1);
      return TSeed{Unsigned(1, "the random seed")};
    }
    if (name == "load" || name == "save") {
      Arguments(1, 1);
      // Only a quoted "" can be empty, since unquoted tokens hold at least one character.
      if (tokens_[1].Text.empty()) Fail("the file name is empty");
      std::filesystem::path file = PathFromUtf8(tokens_[1].Text);
      // Relative names are resolved against the script's folder, not the working directory.
      if (file.is_relative()) file = folder_ / file;
      if (name == "load") return TLoad{std::move(file), line_};
      return TSave{std::move(file), line_};
    }
    // Fail never returns, so no command is needed after it.
    Fail("unknown command " + Quote(name));
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw EScriptError(line_, command_.empty() ? message : command_ + ": " + message);
  }

  // Spaces separate tokens and '#' ends the line outside quotes; inside quotes '#' and spaces are
  // kept because the scan jumps straight to the closing quote.
  void Tokenize(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      if (IsSpace(text[i])) {
        ++i;
      } else if (text[i] == '#') {
        break;
      } else if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) Fail("a double quote is not closed");
        tokens_.push_back({text.substr(i + 1, close - i - 1), true});
        i = close + 1;
        // `param "Swing"50` fails here: a closing quote must be followed by space, '#' or the
        // line's end.
        if (i < text.size() && !IsSpace(text[i]) && text[i] != '#')
          Fail("a space must follow the closing double quote");
      } else {
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '#') {
          // A quote may not start inside a bare token: `ab"c` fails.
          if (text[i] == '"') Fail("a double quote inside " + Quote(text.substr(start, i - start)));
          ++i;
        }
        tokens_.push_back({text.substr(start, i - start), false});
      }
    }
  }

  void Arguments(size_t min, size_t max) const {
    // The command token is not counted: `tempo` alone gives "expects 1 argument, got 0".
    const size_t n = tokens_.size() - 1;
    if (n >= min && n <= max) return;
    if (min == max)
      Fail("expects " + std::to_string(min) + (min == 1 ? " argument" : " arguments") + ", got " +
           std::to_string(n));
    Fail("expects " + std::to_string(min) + " to " + std::to_string(max) + " arguments, got " +
         std::to_string(n));
  }

  // A quoted token is never a number, even when its text is all digits.
  std::string_view Number(size_t i, std::string_view what) const {
    if (tokens_[i].Quoted) Fail(std::string(what) + " must be a number, not a quoted name");
    return tokens_[i].Text;
  }

  // IsDecimal gates the text first, so only plain decimals reach from_chars; values out of a
  // double's range fail through ec.
  double Decimal(size_t i, std::string_view what) const {
    const std::string_view s = Number(i, what);
    double v = 0.0;
    if (IsDecimal(s)) {
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec == std::errc{} && end == s.data() + s.size() && std::isfinite(v)) return v;
    }
    Fail(std::string(what) + " must be a decimal number, got " + Quote(s));
  }

  // Bounds are inclusive and checked on the double before narrowing to float.
  float BoundedDecimal(size_t i, double lo, double hi, std::string_view what) const {
    const double v = Decimal(i, what);
    if (v < lo || v > hi)
      Fail(std::string(what) + " must lie in " + Format(lo) + ".." + Format(hi) + ", got " +
           Quote(tokens_[i].Text));
    return static_cast<float>(v);
  }

  uint64_t Unsigned(size_t i, std::string_view what) const {
    const std::string_view s = Number(i, what);
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The leading-digit check also rejects an empty or signed text; values past
    // 18446744073709551615 fail through ec.
    if (s.empty() || !IsDigit(s[0]) || ec != std::errc{} || end != s.data() + s.size())
      Fail(std::string(what) + " must be a whole number from 0 to " +
           std::to_string(std::numeric_limits<uint64_t>::max()) + ", got " + Quote(s));
    return v;
  }

  int64_t Integer(size_t i, int64_t lo, int64_t hi, std::string_view what) const {
    const std::string_view s = Number(i, what);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A leading minus is parsed, then the inclusive bounds decide: `blocksize 0` fails against
    // 1..kMaxBlockSize.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi)
      Fail(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", got " + Quote(s));
    return v;
  }

  uint8_t DataByte(size_t i, std::string_view what) const {
    return static_cast<uint8_t>(Integer(i, 0, 127, what));
  }

  uint8_t StatusByte(size_t i) const {
    const std::string_view s = Number(i, "the status");
    unsigned v = 0;
    // Base 16, one or two digits, either case, no "0x" prefix: "90" gives 0x90, while "7F" fails
    // as below 0x80 and "0x90" fails as not fully parsed.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.empty() || s.size() > 2 || ec != std::errc{} || end != s.data() + s.size() || v < 0x80)
      Fail("the status must be a hex status byte 80..FF, got " + Quote(s));
    return static_cast<uint8_t>(v);
  }

  int32_t Sequence(size_t i) const {
    // Script numbers 1..kSequenceCount become 0-based indexes.
    return static_cast<int32_t>(Integer(i, 1, kSequenceCount, "the sequence")) - 1;
  }

  TIncoming Incoming(uint8_t status, uint8_t d1, uint8_t d2, size_t channelArg) const {
    // A channel 1..16 goes into the status's low nibble: `noteon 60 100 10` gives status 0x90 | 9
    // = 0x99, and the default channel 1 leaves it unchanged.
    const int64_t channel =
        tokens_.size() > channelArg ? Integer(channelArg, 1, 16, "the channel") : 1;
    return TIncoming{TVstMidiEvent::Make(static_cast<uint8_t>(status | (channel - 1)), d1, d2, 0)};
  }

  TSetParameter ParseParam() const {
    Arguments(2, 2);
    const std::string_view name = tokens_[1].Text;
    const int32_t index = host_.ParameterIndex(name);
    if (index < 0) Fail("unknown parameter \"" + std::string(name) + "\"");
    const double lo = host_.ParameterMin(index);
    const double hi = host_.ParameterMax(index);
    // Bounds are the parameter's own: a value outside min..max names both bounds in the message.
    const double value = BoundedDecimal(2, lo, hi, "the value of \"" + std::string(name) + "\"");
    // Maps onto 0..1: with min 0 and max 200, a value of 50 gives 0.25; a parameter whose min
    // equals max always gets 0.
    return TSetParameter{index, hi > lo ? static_cast<float>((value - lo) / (hi - lo)) : 0.0f};
  }

  static std::string Format(double v) {
    char buffer[32];
    // Shortest round-trip spelling, falling back to to_string if the buffer is too small.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc{} ? std::string(buffer, end) : std::to_string(v);
  }

  // Both references point to objects of ParseScript's caller, which outlive the parser.
  const TRenderHost& host_;
  int32_t line_;
  const std::filesystem::path& folder_;
  std::string command_;
  std::vector<TToken> tokens_;
};

// The whole script is parsed before any line is played, so an error on any line stops the run
// before a block is processed or a file written; line numbers count empty and comment lines too.
std::vector<TCommand> ParseScript(std::istream& in, const TRenderHost& host,
                                  const std::filesystem::path& folder) {
  std::vector<TCommand> script;
  std::string text;
  int32_t line = 0;
  while (std::getline(in, text)) {
    ++line;
    TLineParser parser(host, line, text, folder);
    if (!parser.Empty()) script.push_back(parser.Parse());
  }
  // End of file ends the loop normally; only a stream error counts as a failure.
  if (in.bad()) throw std::runtime_error("cannot read the script");
  return script;
}

// --- playing --------------------------------------------------------------------------

class TScriptPlayer {
 public:
  // A visitor over TCommand that keeps the host's timeline: settings changed by commands are held
  // here and reach the plugin only with the next block, as a host would deliver them.
  TScriptPlayer(TRenderHost& host, std::ostream& out, TMidiFileWriter* midi)
      : host_(host), out_(out), midi_(midi) {}

  // Rebased first so frames already played count at the old rate.
  void operator()(const TSetSampleRate& c) {
    Rebase();
    sampleRate_ = c.Rate;
    sampleRateDue_ = true;
  }
  // Needs no rebase, as the position does not depend on block size.
  void operator()(const TSetBlockSize& c) {
    blockSize_ = c.Frames;
    blockSizeDue_ = true;
  }
  void operator()(const TSetTempo& c) {
    // Rebased first: at 44100 Hz and 120 bpm, 44100 frames from ppq 0 make ppq 2, which becomes
    // the new start before the tempo changes.
    Rebase();
    tempo_ = c.Bpm;
  }
  // Time signature does not enter the position, so it needs no rebase.
  void operator()(const TSetTimeSig& c) {
    numerator_ = c.Numerator;
    denominator_ = c.Denominator;
  }
  void operator()(const TSetParameter& c) { host_.SetParameter(c.Index, c.Normalized); }
  void operator()(const TSetSteps& c) { host_.SetStepValues(c.Sequence, c.Values); }
  void operator()(const TSetRange& c) { host_.SetStepRange(c.Sequence, c.Step, c.Range); }
  void operator()(const TPlay& c) {
    if (c.Position) Jump(*c.Position);
    playing_ = true;
  }
  // With playing_ false anchorFrames_ stops growing, so the position holds until play.
  void operator()(const TStop&) { playing_ = false; }
  void operator()(const TLocate& c) { Jump(c.Position); }
  void operator()(const TIncoming& c) { incoming_.push_back(c.Event); }
  void operator()(const TProcessBlocks& c) {
    for (int64_t i = 0; i < c.Count; ++i) RunBlock();
  }
  void operator()(const TSeed& c) { host_.Seed(c.Value); }
  // The whole file is read into memory; a missing, unreadable or empty file, or a state the plugin
  // refuses, stops the run with the line of the `load` command.
  void operator()(const TLoad& c) {
    const std::string name = Quote(Utf8FromPath(c.File));
    std::ifstream in(c.File, std::ios::binary);
    if (!in.is_open()) throw EScriptError(c.Line, "load: cannot read " + name);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (in.bad()) throw EScriptError(c.Line, "load: cannot read " + name);
    if (bytes.empty()) throw EScriptError(c.Line, "load: " + name + " is empty");
    if (!host_.LoadState(bytes))
      throw EScriptError(c.Line, "load: the plugin did not take the state in " + name);
  }
  void operator()(const TSave& c) {
    const std::vector<uint8_t> bytes = host_.SaveState();
    if (bytes.empty()) throw EScriptError(c.Line, "save: the plugin gave no state");
    // Truncates any earlier file, so a script may save over a state it loaded before.
    std::ofstream out(c.File, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed flush counts as a failed write too.
    if (!out) throw EScriptError(c.Line, "save: cannot write " + Quote(Utf8FromPath(c.File)));
  }

  // Writes the starting tempo when no block wrote one, then ends the MIDI file at the clock's
  // current tick.
  void Finish() {
    if (midi_ == nullptr) return;
    if (!tempoWritten_) midi_->AddTempo(0.0, tempo_);
    midi_->SetEndTick(clock_.Now());
  }

 private:
  // The position is kept as a start point plus the frames played since, rather than a
  // running sum, so that rounding does not build up over long renderings.
  double Position() const noexcept {
    // Frames per beat are sampleRate / (tempo / 60): at 44100 Hz and 120 bpm that is 22050, so
    // 88200 frames past the anchor give 4 beats.
    return anchorPpq_ + static_cast<double>(anchorFrames_) / (sampleRate_ / (tempo_ / 60.0));
  }
  void Rebase() noexcept {
    anchorPpq_ = Position();
    anchorFrames_ = 0;
  }
  // Drops the frames counted since the anchor, so the next block starts exactly at ppq.
  void Jump(double ppq) noexcept {
    anchorPpq_ = ppq;
    anchorFrames_ = 0;
  }

  // Order matters: rate and block size are announced before the queued MIDI goes in, then the
  // block's time is built, the MIDI file's tempo and clock are set, and only then does the plugin
  // process.
  void RunBlock() {
    if (sampleRateDue_) host_.SetSampleRate(sampleRate_);
    if (blockSizeDue_) host_.SetBlockSize(blockSize_);
    sampleRateDue_ = blockSizeDue_ = false;
    if (!incoming_.empty()) {
      host_.SendEvents(incoming_);
      incoming_.clear();
    }

    TVstTimeInfo time;
    time.SamplePos = static_cast<double>(elapsed_);
    time.SampleRate = sampleRate_;
    time.PpqPos = Position();
    time.Tempo = tempo_;
    time.TimeSigNumerator = numerator_;
    time.TimeSigDenominator = denominator_;
    time.Flags =
        kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | (playing_ ? kVstTransportPlaying : 0);

    if (midi_ != nullptr) {
      // A tempo event is written for the first block and afterwards only when the tempo differs
      // from the last one written.
      if (!tempoWritten_ || tempo_ != fileTempo_) {
        midi_->AddTempo(clock_.Now(), tempo_);
        fileTempo_ = tempo_;
        tempoWritten_ = true;
      }
      clock_.StartBlock(sampleRate_, tempo_);
    }

    const std::span<const TVstMidiEvent> events = host_.ProcessBlock(time, blockSize_);
    if (!events.empty()) {
      text_.clear();
      for (const TVstMidiEvent& e : events) {
        // Absolute frame is the frames played before this block plus the event's delta: delta 10
        // in the third 512-frame block gives 1034.
        AppendLine(elapsed_ + e.DeltaFrames, e.MidiData);
        if (midi_ != nullptr)
          midi_->AddMessage(clock_.TickAt(e.DeltaFrames), e.MidiData[0], e.MidiData[1],
                            e.MidiData[2]);
      }
      // One write per block that has events; a failed stream stops the run.
      out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
      if (!out_) throw std::runtime_error("cannot write the events");
    }

    if (midi_ != nullptr) clock_.EndBlock(blockSize_);
    elapsed_ += blockSize_;
    // elapsed_ grows with every block, but ppq advances only while playing.
    if (playing_) anchorFrames_ += blockSize_;
  }

  // Formats "1034 90 60 100\n": frame in decimal, status as two upper-case hex digits, data bytes
  // in decimal; 24 characters fit any int64 frame and the rest fits the remaining fields.
  void AppendLine(int64_t frame, const std::array<uint8_t, 4>& data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char buffer[48];
    char* p = std::to_chars(buffer, buffer + 24, frame).ptr;
    *p++ = ' ';
    *p++ = kHex[data[0] >> 4];
    *p++ = kHex[data[0] & 0x0F];
    *p++ = ' ';
    p = std::to_chars(p, p + 4, data[1]).ptr;
    *p++ = ' ';
    p = std::to_chars(p, p + 4, data[2]).ptr;
    *p++ = '\n';
    text_.append(buffer, p);
  }

  TRenderHost& host_;
  std::ostream& out_;
  TMidiFileWriter* midi_;

  double sampleRate_ = 44100.0;
  int32_t blockSize_ = 512;
  double tempo_ = 120.0;
  int32_t numerator_ = 4;
  int32_t denominator_ = 4;
  bool playing_ = false;
  double anchorPpq_ = 0.0;
  int64_t anchorFrames_ = 0;
  int64_t elapsed_ = 0;
  // A host announces its rate and block size before the first block.
  bool sampleRateDue_ = true;
  bool blockSizeDue_ = true;
  // MIDI queued by commands since the last block, sent just before the next one.
  std::vector<TVstMidiEvent> incoming_;
  // Reused for each block's text so the events go out in one write.
  std::string text_;

  // Turns a block's frames into MIDI file ticks; it is used only when a MIDI file is written.
  TTickClock clock_;
  // The tempo last written to the MIDI file, compared with tempo_ each block.
  double fileTempo_ = 0.0;
  bool tempoWritten_ = false;
};

}  // namespace

void RunHostScript(std::istream& script, std::ostream& events, TMidiFileWriter* midi,
                   const std::filesystem::path& folder) {
  // The host comes first because parsing `param` lines needs its parameter names and ranges; when
  // any error propagates, its destructor switches the plugin off and closes it.
  TRenderHost host;
  const std::vector<TCommand> commands = ParseScript(script, host, folder);
  TScriptPlayer player(host, events, midi);
  for (const TCommand& command : commands) std::visit(player, command);
  player.Finish();
}

}  // namespace glimmerax::render
