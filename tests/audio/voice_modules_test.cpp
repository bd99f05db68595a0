// The virtual microphone's module arguments, and which loaded modules a crashed copy left.
#include "audio/voice_modules.h"

#include <gtest/gtest.h>

#include <set>

namespace ardeno::audio {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ArgumentPairs, ReadsPlainQuotedAndEscapedValues) {
  struct Case {
    const char* argument;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"sink_name=a rate=48000", {{"sink_name", "a"}, {"rate", "48000"}}},
      {"  sink_name=a \t channels=1 ", {{"sink_name", "a"}, {"channels", "1"}}},
      {"p='x=\"A b\" y=2' n=c", {{"p", "x=\"A b\" y=2"}, {"n", "c"}}},
      {"d=\"a 'b' c\"", {{"d", "a 'b' c"}}},
      {"e=a\\ b f='it\\'s'", {{"e", "a b"}, {"f", "it's"}}},
      {"lonely k=v", {{"k", "v"}}},
      {"k='unterminated", {{"k", "unterminated"}}},
      {"empty= next=1", {{"empty", ""}, {"next", "1"}}},
  };
  // Words without "=" are skipped, an unterminated quote takes the rest of the text, and a
  // backslash escapes the next character, inside single quotes as well.
  for (const auto& c : cases) EXPECT_EQ(argument_pairs(c.argument), c.expected) << c.argument;
}

TEST(VoiceModules, LoadArgumentsNameTheDevicesAndMarkTheOwner) {
  // Both arguments carry the same pid, which the read-back below must recover as the owner.
  const auto sink = voice_sink_module(4242);
  const auto source = voice_source_module(4242);
  EXPECT_EQ(sink.name, "module-null-sink");
  EXPECT_EQ(source.name, "module-remap-source");
  const auto sink_pairs = argument_pairs(sink.argument);
  const auto source_pairs = argument_pairs(source.argument);
  EXPECT_EQ(sink_pairs.front(), (std::pair<std::string, std::string>{"sink_name", "ardeno_voice_output"}));
  EXPECT_EQ(source_pairs.front(), (std::pair<std::string, std::string>{"source_name", "ardeno_voice"}));
  EXPECT_EQ(source_pairs[1], (std::pair<std::string, std::string>{"master", "ardeno_voice_output.monitor"}));
  // The property list inside survives the server's own quoting rules.
  EXPECT_EQ(argument_pairs(source_pairs[2].second),
            (Pairs{{"device.description", "Ardeno voice"}, {"ardeno.voice.owner", "4242"}}));

  // What the program loads it finds again as its own.
  const auto read_back = voice_module({1, source.name, source.argument});
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->role, VoiceModuleRole::source);
  EXPECT_EQ(read_back->owner_pid, 4242);
  EXPECT_EQ(voice_module({2, sink.name, sink.argument})->role, VoiceModuleRole::sink);
}

// The loopback feeds a real microphone into the virtual sink. Both ends are pinned, and each end
// is marked with the owner pid.
TEST(VoiceModules, MyOwnVoiceLoopsFromTheMicrophoneIntoTheSinkAndNeverFromTheDeviceItself) {
  const auto own = own_voice_module("alsa_input.usb-mic", 4242);
  ASSERT_TRUE(own) << own.error().text;
  EXPECT_EQ(own.value().name, "module-loopback");
  const auto pairs = argument_pairs(own.value().argument);
  // A missing key yields "(absent)", so an absent key fails visibly instead of matching an empty
  // value.
  const auto value = [&](std::string_view key) {
    for (const auto& [name, text] : pairs)
      if (name == key) return text;
    return std::string("(absent)");
  };
  EXPECT_EQ(value("source"), "alsa_input.usb-mic");
  EXPECT_EQ(value("sink"), "ardeno_voice_output");
  // Never moved by the server: not to my speakers, not onto another source when the mic goes.
  EXPECT_EQ(value("sink_dont_move"), "true");
  EXPECT_EQ(value("source_dont_move"), "true");
  for (const auto* key : {"sink_input_properties", "source_output_properties"})
    EXPECT_EQ(argument_pairs(value(key)),
              (Pairs{{"media.name", "Ardeno voice: my own voice"}, {"ardeno.voice.owner", "4242"}}))
        << key;
  const auto read_back = voice_module({3, own.value().name, own.value().argument});
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->role, VoiceModuleRole::own_voice);
  EXPECT_EQ(read_back->owner_pid, 4242);

  // Using the virtual microphone or its monitor as the source would feed the sink's own output
  // back into it. Both are refused, with the rejected name in the error.
  for (const auto* loop : {"ardeno_voice", "ardeno_voice_output.monitor"}) {
    const auto refused = own_voice_module(loop, 4242);
    ASSERT_FALSE(refused) << loop;
    EXPECT_NE(refused.error().text.find(loop), std::string::npos) << refused.error().text;
  }
}

TEST(VoiceLeftovers, UnloadsOnlyTheModulesOfCopiesThatNoLongerRun) {
  constexpr int kSelf = 100;
  constexpr int kDead = 200;
  constexpr int kRunning = 300;
  // Only kRunning counts as alive. kSelf is passed separately, and its modules stay even though
  // the lambda calls it not alive.
  const auto alive = [](int pid) { return pid == kRunning; };
  const auto sink = [](std::uint32_t index, int pid) {
    auto load = voice_sink_module(pid);
    return LoadedModule{index, load.name, load.argument};
  };
  const auto source = [](std::uint32_t index, int pid) {
    auto load = voice_source_module(pid);
    return LoadedModule{index, load.name, load.argument};
  };
  const auto own = [](std::uint32_t index, int pid) {
    auto load = own_voice_module("mic", pid).value();
    return LoadedModule{index, load.name, load.argument};
  };
  struct Case {
    const char* what;
    std::vector<LoadedModule> modules;
    std::vector<std::uint32_t> expected;
  };
  // Removal order is own-voice loopbacks first, then sources, then sinks. Within one kind, modules
  // keep their listing order, as in 8,10 then 7,9. A module is a leftover only if its kind, its
  // names and a numeric owner mark all match.
  const std::vector<Case> cases = {
      {"nothing loaded", {}, {}},
      {"a crashed copy's pair: the source before its sink", {sink(7, kDead), source(8, kDead)}, {8, 7}},
      {"our own pair stays", {sink(7, kSelf), source(8, kSelf)}, {}},
      {"a running copy's pair stays", {sink(7, kRunning), source(8, kRunning)}, {}},
      {"a half-loaded pair (the crash came between the two)", {sink(7, kDead)}, {7}},
      {"the server's other modules stay",
       {{0, "module-native-protocol-unix", "auth-anonymous=1"},
        {1, "module-null-sink", "sink_name=speakers"},
        {2, "module-remap-source", "source_name=mono master=mic"},
        sink(7, kDead)},
       {7}},
      {"our names without our mark are someone else's",
       {{3, "module-null-sink", "sink_name=ardeno_voice_output"},
        {4, "module-remap-source", "source_name=ardeno_voice source_properties='ardeno.voice.owner=abc'"}},
       {}},
      {"our mark on a module of another kind is not ours",
       {{5, "module-loopback", "sink_name=ardeno_voice_output sink_properties='ardeno.voice.owner=200'"}},
       {}},
      {"a crashed copy's own-voice loopback goes first, the sink last",
       {sink(7, kDead), source(8, kDead), own(9, kDead)},
       {9, 8, 7}},
      {"our own and a running copy's loopbacks stay", {own(9, kSelf), own(10, kRunning)}, {}},
      {"someone else's loopback into our sink is not ours",
       {{11, "module-loopback", "source=mic sink=ardeno_voice_output"},
        {12, "module-loopback", "source=mic sink=speakers sink_input_properties='ardeno.voice.owner=200'"}},
       {}},
      {"two crashes' leftovers together",
       {sink(7, kDead), source(8, kDead), sink(9, kDead + 1), source(10, kDead + 1)},
       {8, 10, 7, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(voice_leftovers(c.modules, kSelf, alive), c.expected) << c.what;

  // Whoever still runs and holds the names is named; our own and the dead hold nothing.
  EXPECT_EQ(voice_holder({sink(7, kDead), source(8, kSelf)}, kSelf, alive), std::nullopt);
  EXPECT_EQ(voice_holder({sink(7, kDead), source(8, kRunning)}, kSelf, alive), kRunning);
}

}  // namespace
}  // namespace ardeno::audio
