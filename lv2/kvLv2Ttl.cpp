// Writes the bundle's Turtle files (manifest.ttl and the plugin's) from the module's
// parameter table, at build time on the build machine.
//
// usage: glimmerax-lv2-ttl BUNDLE_FOLDER
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "kvBindingParams.h"
#include "kvLv2Plugin.h"
#include "kvPlugin.h"

namespace {

using glimmerax::formats::TBindingParameter;
using glimmerax::formats::TBindingParameters;
namespace lv2 = glimmerax::lv2;

// Wraps text in double quotes as a Turtle string literal and puts a backslash before each quote
// and backslash. For example, Rate "A" becomes "Rate \"A\"". Every other character, newlines
// included, is copied unchanged.
std::string Quoted(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + '"';
}

// Whole numbers as integers, as earlier bundles wrote them.
std::string Number(double value) {
  char text[64];
  // Whole values below 1e15 in magnitude print with no fraction, so 127.0 gives "127" and -1.0
  // gives "-1". Any other value, such as 0.5, takes %.17g, which gives enough digits for the
  // double to read back exactly. NaN fails the equality test and infinity fails the bound, so both
  // take %.17g. The 64-byte buffer holds either form.
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Declares the plugin and its UI and points both at the same shared object. The plugin's own data
// stays in the binary's .ttl file through rdfs:seeAlso. The two required UI features are the two
// that the UI's Instantiate checks for: without instance access or ui:parent it returns no handle.
std::string Manifest() {
  std::ostringstream s;
  s << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
       "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
    << "<" << lv2::kPluginUri << ">\n"
    << "    a lv2:Plugin ;\n"
    << "    lv2:binary <" << lv2::kBinaryName << ".so> ;\n"
    << "    rdfs:seeAlso <" << lv2::kBinaryName
    << ".ttl> .\n\n"
    // The UI reaches the plugin's instance, so it lives in the plugin's binary.
    << "<" << lv2::kUiUri << ">\n"
    << "    a ui:X11UI ;\n"
    << "    ui:binary <" << lv2::kBinaryName << ".so> ;\n"
    << "    lv2:extensionData ui:idleInterface ;\n"
    << "    lv2:optionalFeature ui:noUserResize ,\n"
    << "                        ui:resize ,\n"
    << "                        ui:touch ;\n"
    << "    lv2:requiredFeature ui:idleInterface ,\n"
    << "                        ui:parent ,\n"
    << "                        <http://lv2plug.in/ns/ext/instance-access> .\n";
  return s.str();
}

// Writes one blank node for a parameter's input control port at the given index. The name and
// symbol come from the parameter table, and the default, minimum and maximum go through Number.
// The node is closed with no separator, so the caller adds " ," or " .".
void ControlPort(std::ostringstream& s, uint32_t index, const TBindingParameter& p) {
  s << "    [\n"
    << "        a lv2:InputPort, lv2:ControlPort ;\n"
    << "        lv2:index " << index << " ;\n"
    << "        lv2:name " << Quoted(p.Name) << " ;\n"
    << "        lv2:symbol " << Quoted(p.Symbol) << " ;\n"
    << "        lv2:default " << Number(p.Default) << " ;\n"
    << "        lv2:minimum " << Number(p.Min) << " ;\n"
    << "        lv2:maximum " << Number(p.Max) << " ;\n";
  // A unit is written only for a non-empty Units string, which then serves as label and symbol
  // and, after "%f ", as the render format.
  if (!p.Units.empty())
    s << "        units:unit [\n"
      << "            a units:Unit ;\n"
      << "            rdfs:label " << Quoted(p.Units) << " ;\n"
      << "            units:symbol " << Quoted(p.Units) << " ;\n"
      << "            units:render " << Quoted("%f " + p.Units) << " ;\n"
      << "        ] ;\n";
  // Every control port is marked integer. Boolean takes precedence over texts: a Boolean parameter
  // gets toggled and never enumeration.
  s << "        lv2:portProperty lv2:integer";
  if (p.Boolean)
    s << " , lv2:toggled";
  else if (!p.Texts.empty())
    s << " , lv2:enumeration";
  s << " ;\n";
  // One scale point is written per text, valued Min + k, and this runs even for Boolean
  // parameters. Texts {"Off","Up","Down"} with Min 0 give points 0, 1 and 2.
  for (size_t k = 0; k < p.Texts.size(); ++k)
    s << "        lv2:scalePoint [\n"
      << "            rdfs:label " << Quoted(p.Texts[k]) << " ;\n"
      << "            rdf:value " << Number(p.Min + static_cast<double>(k)) << " ;\n"
      << "        ] ;\n";
  s << "    ]";
}

// Builds the plugin's description: its features, the four fixed ports at their constant indices,
// then one control port per parameter. Turtle joins the port blocks with " ," and ends the
// statement with " .", so the loop writes the separator before each control port and the
// terminator comes last.
std::string PluginTtl(const TBindingParameters& params) {
  std::ostringstream s;
  s << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
       "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
       "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
       "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n"
    << "<" << lv2::kPluginUri << ">\n"
    << "    a lv2:MIDIPlugin, lv2:Plugin, doap:Project ;\n"
    << "    doap:name \"Glimmerax\" ;\n"
    << "    doap:license \"Proprietary\" ;\n"
    << "    doap:maintainer [ foaf:name \"Brastone\" ] ;\n"
    << "    rdfs:comment "
    << Quoted("Eight step sequences sent as MIDI Control Changes in time with the host") << " ;\n"
    << "    lv2:minorVersion 0 ;\n"
    << "    lv2:microVersion 0 ;\n"
    << "    lv2:extensionData state:interface ;\n"
    << "    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
    << "    lv2:requiredFeature urid:map ;\n"
    << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
    << "    ui:ui <" << lv2::kUiUri << "> ;\n"
    << "    lv2:port [\n"
    << "        a lv2:OutputPort, lv2:AudioPort ;\n"
    << "        lv2:index " << lv2::kAudioOut1 << " ;\n"
    << "        lv2:name \"Audio Output 1\" ;\n"
    << "        lv2:symbol \"lv2_audio_out_1\" ;\n"
    << "    ] , [\n"
    << "        a lv2:OutputPort, lv2:AudioPort ;\n"
    << "        lv2:index " << lv2::kAudioOut2 << " ;\n"
    << "        lv2:name \"Audio Output 2\" ;\n"
    << "        lv2:symbol \"lv2_audio_out_2\" ;\n"
    << "    ] , [\n"
    << "        a lv2:InputPort, atom:AtomPort ;\n"
    << "        lv2:index " << lv2::kEventsIn << " ;\n"
    << "        lv2:name \"Events Input\" ;\n"
    << "        lv2:symbol \"lv2_events_in\" ;\n"
    << "        rsz:minimumSize " << lv2::kMinimumEventBuffer << " ;\n"
    << "        atom:bufferType atom:Sequence ;\n"
    << "        atom:supports midi:MidiEvent , time:Position ;\n"
    << "        lv2:designation lv2:control ;\n"
    << "    ] , [\n"
    << "        a lv2:OutputPort, atom:AtomPort ;\n"
    << "        lv2:index " << lv2::kEventsOut << " ;\n"
    << "        lv2:name \"Events Output\" ;\n"
    << "        lv2:symbol \"lv2_events_out\" ;\n"
    << "        rsz:minimumSize " << lv2::kMinimumEventBuffer << " ;\n"
    << "        atom:bufferType atom:Sequence ;\n"
    << "        atom:supports midi:MidiEvent ;\n"
    << "    ]";
  for (int32_t i = 0; i < params.Count(); ++i) {
    s << " ,\n";
    // Parameter i takes port kFirstControl + i, so parameter 0 is port 4 and parameter 10 is port
    // 14, in the table's own order.
    ControlPort(s, lv2::kFirstControl + static_cast<uint32_t>(i), params[i]);
  }
  s << " .\n";
  return s.str();
}

// Creates or truncates the file. Binary mode writes "\n" unchanged on every platform. If the open
// fails, the write and close leave the fail bit set, so the result is false.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return !file.fail();
}

}  // namespace

// Exit status is 2 for wrong usage and 1 for a parameter count mismatch, a write failure or any
// std::exception. A filesystem_error from create_directories is one such exception.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glimmerax-lv2-ttl BUNDLE_FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path bundle(argv[1]);
    // Succeeds silently when the folder already exists.
    std::filesystem::create_directories(bundle);
    glimmerax::TVSTPlugin module;
    const TBindingParameters params(module);
    // The port indices written below depend on this count matching kParameterCount.
    if (params.Count() != glimmerax::kParameterCount) {
      std::fprintf(stderr, "glimmerax-lv2-ttl: %d parameters\n", params.Count());
      return 1;
    }
    // The manifest is written first. If it fails, the plugin file is not attempted. If only the
    // second write fails, the manifest is left in place.
    if (!WriteFile(bundle / "manifest.ttl", Manifest()) ||
        !WriteFile(bundle / (std::string(lv2::kBinaryName) + ".ttl"), PluginTtl(params))) {
      std::fprintf(stderr, "glimmerax-lv2-ttl: cannot write into %s\n", argv[1]);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerax-lv2-ttl: %s\n", e.what());
    return 1;
  }
}
