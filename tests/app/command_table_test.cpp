// Command lookup and argument decoding errors.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace ardeno {
namespace {

using json = nlohmann::ordered_json;

// A channel that accepts and drops every message and reports success. It only needs to exist for a
// channel id to resolve.
struct RecordingChannel : ChannelSender {
  bool send_json(const json&) override { return true; }
  bool send_bytes(std::span<const std::uint8_t>) override { return true; }
};

// Builds an Invocation whose channel resolver knows only id 7. Any other id resolves to nullptr,
// which lets the tests check the unknown-channel path.
Invocation call(const std::string& command, json args) {
  return Invocation(command, std::move(args), [](std::uint32_t id) -> ChannelPtr {
    return id == 7 ? std::make_shared<RecordingChannel>() : nullptr;
  });
}

struct ArgCase {
  const char* name;
  json args;
  bool ok;
};

// A failed decode must name both the argument and the command, each in backticks. Extra keys in
// the arguments object do not cause a failure.
TEST(InvocationTest, StringArgumentsAreDecodedOrNamedInTheError) {
  const ArgCase cases[] = {
      {"present", {{"source", "microphone"}}, true},
      {"missing", json::object(), false},
      {"number instead of string", {{"source", 3}}, false},
      {"null", {{"source", nullptr}}, false},
      {"unknown keys ignored", {{"source", "system"}, {"extra", 1}}, true},
  };
  for (const auto& c : cases) {
    auto result = call("audio_start", c.args).string_arg("source");
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_NE(result.error().text.find("`source`"), std::string::npos) << c.name;
      EXPECT_NE(result.error().text.find("`audio_start`"), std::string::npos) << c.name;
    }
  }
}

// The decoder accepts the full unsigned 32-bit range: 4294967295 passes, while 4294967296 and -1
// fail. A float passes only when it is whole (3.0 yes, 1.5 no). The string "1" is not converted.
TEST(InvocationTest, U32ArgumentsRejectNegativeFractionalAndOversizedNumbers) {
  const ArgCase cases[] = {
      {"zero", {{"id", 0}}, true},
      {"max", {{"id", 4294967295ULL}}, true},
      {"whole float", {{"id", 3.0}}, true},
      {"negative", {{"id", -1}}, false},
      {"too big", {{"id", 4294967296ULL}}, false},
      {"fraction", {{"id", 1.5}}, false},
      {"string", {{"id", "1"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("audio_stop", c.args).u32_arg("id").ok(), c.ok) << c.name;
  }
  // A valid value comes back as its number, not merely as success.
  EXPECT_EQ(call("audio_stop", {{"id", 42}}).u32_arg("id").value(), 42u);
}

// A channel argument is an object {"__channel": id} that the page's resolver turns into a channel.
// Id 8 is unknown to the resolver and fails. A plain string or a missing key fails as well.
TEST(InvocationTest, ChannelArgumentsResolveThroughThePage) {
  EXPECT_TRUE(call("audio_start", {{"pcm", {{"__channel", 7}}}}).channel_arg("pcm").ok());
  EXPECT_FALSE(call("audio_start", {{"pcm", {{"__channel", 8}}}}).channel_arg("pcm").ok());
  EXPECT_FALSE(call("audio_start", {{"pcm", "x"}}).channel_arg("pcm").ok());
  EXPECT_FALSE(call("audio_start", json::object()).channel_arg("pcm").ok());
}

// Lookup matches the whole name only: a prefix, a longer name and the empty string all give
// nullptr.
TEST(CommandTableTest, FindsByExactNameOnly) {
  CommandTable table;
  table.add("dev_log", CommandThread::main, [](const Invocation&) -> Result<json> { return json(); });
  table.add("install_kind", CommandThread::main, [](const Invocation&) -> Result<json> { return json("portable"); });
  ASSERT_NE(table.find("dev_log"), nullptr);
  EXPECT_EQ(table.find("install_kind")->name, "install_kind");
  EXPECT_EQ(table.find("dev_lo"), nullptr);
  EXPECT_EQ(table.find("dev_logs"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

}  // namespace
}  // namespace ardeno
