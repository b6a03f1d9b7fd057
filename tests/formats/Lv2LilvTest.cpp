// Glimmerax.lv2 as lilv-based hosts see it: the plugin found from the bundle's Turtle
// files alone, its ports described there (the names, ranges, defaults and value texts of
// the module's parameters), instantiated by lilv, and a session saved and restored through
// lilv's state functions playing as the VST 2.x build does.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FormatComparison.h"
#include "plugin/kvPlugin.h"
#include "support/Lv2Host.h"
#include "support/TempFolder.h"

namespace glimmerax {
namespace {

// Checks the LV2 bundle the way a lilv-based host meets it. TLilvWorld loads only the bundle's
// files into a lilv world and looks the plugin up by kUri. Its helpers find ports by symbol or by
// display name and turn them into the port indices a test::TLv2Host connects. The first test
// checks the plugin's class, name, required features, port count and each control port's range,
// default and value labels against TVSTPlugin's parameters. The second saves a session from one
// lilv instance through PortValue, restores it into another through SetPortValue, and plays that
// instance against the VST 2.x build with CompareWithVst2.
constexpr const char* kUri = "urn:brastone:glimmerax";

// Lets TNode free the nodes this file makes with lilv_new_*, which the caller owns.
struct TNodeFree {
  void operator()(LilvNode* n) const { lilv_node_free(n); }
};
using TNode = std::unique_ptr<LilvNode, TNodeFree>;

// Null becomes an empty string, so a missing name or label compares unequal rather than being
// dereferenced.
std::string Text(const LilvNode* node) {
  return node != nullptr ? lilv_node_as_string(node) : "";
}

// The bundle as a host finds it: nothing but its files.
class TLilvWorld {
 public:
  TLilvWorld() : world_(lilv_world_new()) {
    // The null host gives a local file URI, and the trailing slash marks the bundle as a folder.
    const TNode bundle(lilv_new_file_uri(world_, nullptr, GLIMMERAX_LV2_BUNDLE "/"));
    lilv_world_load_bundle(world_, bundle.get());
    const TNode uri(lilv_new_uri(world_, kUri));
    // Stays null if no plugin with kUri is described in the bundle, so every test asserts on it
    // before use.
    Plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri.get());
  }
  // The world is freed here exactly once, which is why copying is deleted.
  ~TLilvWorld() { lilv_world_free(world_); }
  TLilvWorld(const TLilvWorld&) = delete;
  TLilvWorld& operator=(const TLilvWorld&) = delete;

  TNode Uri(const char* uri) const { return TNode(lilv_new_uri(world_, uri)); }
  // Returns null when no port has the symbol; the temporary node only has to outlive the lookup.
  const LilvPort* Port(const std::string& symbol) const {
    const TNode node(lilv_new_string(world_, symbol.c_str()));
    return lilv_plugin_get_port_by_symbol(Plugin, node.get());
  }
  bool PortIs(const LilvPort* port, const char* classUri) const {
    return lilv_port_is_a(Plugin, port, Uri(classUri).get());
  }
  // Control ports by their names, as a host lists them.
  const LilvPort* PortNamed(const std::string& name) const {
    // This is a linear scan over all ports, and the first port whose lilv name equals the display
    // name wins.
    for (uint32_t i = 0, n = lilv_plugin_get_num_ports(Plugin); i < n; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(Plugin, i);
      LilvNode* portName = lilv_port_get_name(Plugin, port);
      const bool found = Text(portName) == name;
      // lilv_port_get_name hands back a node the caller owns, so it is freed whether or not it
      // matched.
      lilv_node_free(portName);
      if (found) return port;
    }
    return nullptr;
  }
  uint32_t Index(const std::string& symbol) const {
    const LilvPort* port = Port(symbol);
    // An unknown symbol is a non-fatal failure and yields index 0, so the test reports it and goes
    // on.
    EXPECT_NE(port, nullptr) << symbol;
    return port != nullptr ? lilv_port_get_index(Plugin, port) : 0;
  }
  // The ports our host connects, found by their symbols.
  test::TLv2Host::TPorts Ports(const TVSTPlugin& module) const {
    test::TLv2Host::TPorts ports;
    ports.AudioOut[0] = Index("lv2_audio_out_1");
    ports.AudioOut[1] = Index("lv2_audio_out_2");
    ports.EventsIn = Index("lv2_events_in");
    ports.EventsOut = Index("lv2_events_out");
    // Controls is filled in parameter order, so Controls[i] is the port of module parameter i;
    // PortValue and SetPortValue rely on this.
    for (int32_t i = 0; i < kParameterCount; ++i) {
      const LilvPort* port = PortNamed(module.ParameterProperties(i).DisplayName);
      EXPECT_NE(port, nullptr) << module.ParameterProperties(i).DisplayName;
      ports.Controls.push_back(port != nullptr ? lilv_port_get_index(Plugin, port) : 0);
    }
    return ports;
  }

  LilvWorld* World() const { return world_; }
  const LilvPlugin* Plugin = nullptr;

 private:
  LilvWorld* world_;
};

TEST(Lv2Lilv, FindsThePluginAndItsPortsFromTheBundlesFiles) {
  const TLilvWorld lilv;
  ASSERT_NE(lilv.Plugin, nullptr);
  EXPECT_TRUE(lilv_plugin_verify(lilv.Plugin));
  {
    const TNode type = lilv.Uri(LILV_NS_RDF "type");
    LilvNodes* types = lilv_plugin_get_value(lilv.Plugin, type.get());
    EXPECT_TRUE(lilv_nodes_contains(types, lilv.Uri(LV2_CORE_PREFIX "MIDIPlugin").get()));
    lilv_nodes_free(types);
  }
  {
    LilvNode* name = lilv_plugin_get_name(lilv.Plugin);
    EXPECT_EQ(Text(name), "Glimmerax");
    lilv_node_free(name);
  }
  // Every feature it requires is one our host offers.
  LilvNodes* required = lilv_plugin_get_required_features(lilv.Plugin);
  // Each feature the Turtle files mark as required must be one of the three that TLv2Host
  // provides.
  LILV_FOREACH(nodes, i, required) {
    const std::string feature = Text(lilv_nodes_get(required, i));
    EXPECT_TRUE(feature == LV2_URID__map || feature == LV2_OPTIONS__options ||
                feature == LV2_WORKER__schedule)
        << feature;
  }
  lilv_nodes_free(required);

  // The count is four fixed ports (two audio outputs, events in and out) plus one control port per
  // parameter.
  ASSERT_EQ(lilv_plugin_get_num_ports(lilv.Plugin), 4u + kParameterCount);
  for (const char* symbol : {"lv2_events_in", "lv2_events_out"}) {
    const LilvPort* port = lilv.Port(symbol);
    ASSERT_NE(port, nullptr) << symbol;
    EXPECT_TRUE(lilv.PortIs(port, LV2_ATOM__AtomPort)) << symbol;
    EXPECT_TRUE(lilv_port_supports_event(lilv.Plugin, port, lilv.Uri(LV2_MIDI__MidiEvent).get()))
        << symbol;
  }
  // Only the input port has to accept time positions, since the binding takes the transport from
  // it.
  EXPECT_TRUE(lilv_port_supports_event(lilv.Plugin, lilv.Port("lv2_events_in"),
                                       lilv.Uri(LV2_TIME__Position).get()));

  TVSTPlugin module;
  for (int32_t i = 0; i < kParameterCount; ++i) {
    const TParameterProperties& p = module.ParameterProperties(i);
    SCOPED_TRACE(p.DisplayName);
    const LilvPort* port = lilv.PortNamed(p.DisplayName);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(lilv.PortIs(port, LV2_CORE__InputPort));
    EXPECT_TRUE(lilv.PortIs(port, LV2_CORE__ControlPort));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(lilv.Plugin, port, &def, &min, &max);
    // Floats are compared exactly, so the ranges written in the Turtle files must be the module's
    // values to the last bit.
    EXPECT_EQ(lilv_node_as_float(min), p.Min);
    EXPECT_EQ(lilv_node_as_float(max), p.Max);
    EXPECT_EQ(lilv_node_as_float(def), module.ParameterValues.Items(i).DefaultValue);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    // Where the file lists value texts, they are the module's.
    LilvScalePoints* points = lilv_port_get_scale_points(lilv.Plugin, port);
    LILV_FOREACH(scale_points, k, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, k);
      const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
      // Converts the listed plain value to the 0..1 form SetParameter takes. For example, with Min
      // 0 and Max 7, a point at 3 sets 3/7, and its label must equal the module's display text
      // there.
      module.SetParameter(i, (value - p.Min) / (p.Max - p.Min));
      EXPECT_EQ(Text(lilv_scale_point_get_label(point)), module.GetParamDisplay(i)) << value;
    }
    lilv_scale_points_free(points);
  }
}

// The control values a lilv session saves with the state, by port symbol.
struct TPortValues {
  const TLilvWorld* Lilv;
  const test::TLv2Host* Host;
  const test::TLv2Host::TPorts* Ports;
  // This is the URID of atom Float in the instance's own map, the type lilv stores and returns
  // each control value under.
  uint32_t FloatType;
};

// This is lilv's get-value callback while saving. It maps the symbol to a port index and finds the
// parameter slot connected there. It then returns a pointer into the host's Controls, or null when
// no control port matches.
const void* PortValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
  const auto& v = *static_cast<const TPortValues*>(data);
  const uint32_t index = v.Lilv->Index(symbol);
  for (size_t i = 0; i < v.Ports->Controls.size(); ++i)
    if (v.Ports->Controls[i] == index) {
      *size = sizeof(float);
      *type = v.FloatType;
      return &v.Host->Controls[i];
    }
  return nullptr;
}

void SetPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
  const auto& v = *static_cast<const TPortValues*>(data);
  // Anything other than a four-byte value of the Float type is ignored, leaving that control
  // unchanged.
  if (size != sizeof(float) || type != v.FloatType) return;
  const uint32_t index = v.Lilv->Index(symbol);
  for (size_t i = 0; i < v.Ports->Controls.size(); ++i)
    if (v.Ports->Controls[i] == index)
      const_cast<test::TLv2Host*>(v.Host)->Controls[i] = *static_cast<const float*>(value);
}

// A session as a lilv host keeps it: saved from one instance as Turtle text, restored into
// another, which then plays exactly as the VST 2.x build given the original state.
TEST(Lv2Lilv, ASessionSavedAndRestoredThroughLilvPlaysAsTheVst2Build) {
  const TLilvWorld lilv;
  ASSERT_NE(lilv.Plugin, nullptr);
  const std::vector<uint8_t> chunk = test::PlayingState();
  TVSTPlugin module;
  ASSERT_TRUE(module.HostSetChunk(false, chunk));
  const test::TLv2Host::TPorts ports = lilv.Ports(module);
  test::TTempFolder scratch;

  std::string session;
  {
    test::TLv2Host first;
    // The instance gets the host's feature list, so it sees the URID map that UridOf and UridMap
    // use later.
    LilvInstance* instance =
        lilv_plugin_instantiate(lilv.Plugin, test::kCompareSampleRate, first.Features().data());
    ASSERT_NE(instance, nullptr);
    first.Attach(lilv_instance_get_descriptor(instance), lilv_instance_get_handle(instance), ports);
    ASSERT_TRUE(first.Restore("urn:distrho:chunk", test::Base64Encode(chunk)));
    // Ports get the module's values rounded to whole numbers, so the saved port values describe
    // the same state as the chunk.
    for (int32_t i = 0; i < kParameterCount; ++i)
      first.Controls[static_cast<size_t>(i)] =
          static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
    const TPortValues values{&lilv, &first, &ports, first.UridOf(LV2_ATOM__Float)};
    LV2_URID_Map* map = first.UridMap();
    // The scratch folder serves as the save directory. POD and portable flags allow the state to
    // be written out as Turtle text.
    LilvState* state = lilv_state_new_from_instance(
        lilv.Plugin, instance, map, nullptr, nullptr, nullptr, scratch.str().c_str(), PortValue,
        const_cast<TPortValues*>(&values), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE(state, nullptr);
    char* text = lilv_state_to_string(lilv.World(), map, first.UridUnmap(), state,
                                      "urn:glimmerax:session", nullptr);
    ASSERT_NE(text, nullptr);
    session = text;
    lilv_free(text);
    lilv_state_free(state);
    // The host is detached before the instance it points into is freed.
    first.Detach();
    lilv_instance_free(instance);
  }
  EXPECT_NE(session.find("Seq1_Rate"), std::string::npos) << "the port values are saved";

  test::TLv2Host second;
  LilvInstance* instance =
      lilv_plugin_instantiate(lilv.Plugin, test::kCompareSampleRate, second.Features().data());
  ASSERT_NE(instance, nullptr);
  second.Attach(lilv_instance_get_descriptor(instance), lilv_instance_get_handle(instance), ports);
  // The state is parsed back from the Turtle text with the second host's map, so its URIDs match
  // that instance.
  LilvState* state = lilv_state_new_from_string(lilv.World(), second.UridMap(), session.c_str());
  ASSERT_NE(state, nullptr);
  const TPortValues values{&lilv, &second, &ports, second.UridOf(LV2_ATOM__Float)};
  // Restoring calls SetPortValue for each saved port, filling second.Controls, and hands the chunk
  // to the instance.
  lilv_state_restore(state, instance, SetPortValue, const_cast<TPortValues*>(&values), 0, nullptr);
  lilv_state_free(state);
  for (int32_t i = 0; i < kParameterCount; ++i)
    EXPECT_EQ(second.Controls[static_cast<size_t>(i)],
              static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value())))
        << module.ParameterProperties(i).DisplayName;
  // The chunk must read back byte for byte, so the round trip through lilv altered nothing.
  EXPECT_EQ(test::Base64Decode(second.Save("urn:distrho:chunk")), chunk);
  second.Activate();

  // The restored instance gets the same positions and notes as the VST 2.x build for 80 blocks;
  // the second argument is unused because it changes nothing on that side.
  const test::TCompareCounts counts =
      test::CompareWithVst2(chunk, 80, [&](const test::TCompareBlock& b, testhost::TTestHost&) {
        second.BeginBlock(b.Position, b.Quarters, b.Playing, test::kCompareTempo);
        if (b.NoteOn) second.AddMidi(b.Frames / 2, 0x90, 60, 100);
        if (b.NoteOff) second.AddMidi(0, 0x80, 60, 0);
        const std::span<const test::TClapMidiOut> out = second.Run(b.Frames);
        return std::vector<test::TClapMidiOut>(out.begin(), out.end());
      });
  EXPECT_GT(counts.ControlChanges, 200u) << "the session plays";
  second.Detach();
  lilv_instance_free(instance);
}

}  // namespace
}  // namespace glimmerax
