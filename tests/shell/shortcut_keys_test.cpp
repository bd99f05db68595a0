// Global shortcuts without a toolkit: the written form of key combinations, the prechecks and
// the "shortcuts_apply" command against a recording backend.
#include "shell/shortcut_keys.h"

#include <gtest/gtest.h>

namespace ardeno {
namespace {

using json = nlohmann::ordered_json;

// Each case pairs a written combination with its expected parse, where nullopt means refused. The
// cases show that modifiers match in any letter case and key names come back upper-cased. Function
// keys run from F1 to F24. Shift alone or no modifier at all is refused, and so is a repeated or
// unknown modifier, an empty key or Space.
TEST(KeyCombo, ReadsTheWrittenFormAndRefusesWhatCannotBeAShortcut) {
  struct Case {
    const char* text;
    std::optional<KeyCombo> combo;
  };
  const Case cases[] = {
      {"Ctrl+Alt+Shift+S", KeyCombo{kCtrl | kAlt | kShift, "S"}},
      {"shift+super+f12", KeyCombo{kShift | kSuper, "F12"}},
      {"Alt+7", KeyCombo{kAlt, "7"}},
      {"Ctrl+F24", KeyCombo{kCtrl, "F24"}},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Shift+S", std::nullopt},
      {"S", std::nullopt},
      {"Ctrl+Ctrl+S", std::nullopt},
      {"Ctrl+Hyper+S", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Space", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_combo(c.text), c.combo) << c.text;
}

TEST(KeyCombo, IsWrittenForThePortalWithTheKeyboardsSymbolNames) {
  // In the portal form the modifiers are upper-case, Super is written LOGO, a letter key is
  // lower-case and a function key keeps its F.
  EXPECT_EQ(portal_trigger(*parse_key_combo("Ctrl+Alt+Shift+S")), "CTRL+ALT+SHIFT+s");
  EXPECT_EQ(portal_trigger(*parse_key_combo("Super+F5")), "LOGO+F5");
}

TEST(Precheck, AnswersInvalidKeysAndTheLaterOfTwoRequestsForTheSameKeys) {
  // Only the refusals come back filled, so an empty entry means the request may go to the backend.
  const auto checked = precheck(
      {{"listen", "Ctrl+Alt+S", ""}, {"lock", "alt+ctrl+s", ""}, {"overlay", "W", ""}, {"readAloud", "Ctrl+A", ""}});
  ASSERT_EQ(checked.size(), 4u);
  EXPECT_FALSE(checked[0]);
  // "lock" names the same combination as "listen", only in another order and letter case, so the
  // later request is the one marked taken and the earlier keeps the keys.
  EXPECT_EQ(checked[1]->state, ShortcutState::taken);
  // "W" has no modifier, so it can never be a shortcut.
  EXPECT_EQ(checked[2]->state, ShortcutState::invalid);
  EXPECT_FALSE(checked[3]);
}

// Keeps the requests it was last asked to bind and counts releases. It answers taken for the id
// "lock" and active for every other id, so one status carries both states.
class RecordingBackend final : public ShortcutBackend {
 public:
  std::string_view name() const override { return "x11"; }
  std::vector<ShortcutOutcome> bind(const std::vector<ShortcutRequest>& requests) override {
    bound = requests;
    std::vector<ShortcutOutcome> out;
    for (const auto& request : requests)
      out.push_back({request.id, request.id == "lock" ? ShortcutState::taken : ShortcutState::active, {}});
    return out;
  }
  void release() override { ++releases; }
  std::vector<ShortcutRequest> bound;
  int releases = 0;
};

// Calls the registered command as a page would, with no channel resolver.
Result<json> apply(CommandTable& table, json args) {
  return table.find("shortcuts_apply")->run(Invocation("shortcuts_apply", std::move(args), nullptr));
}

TEST(ShortcutsApply, BindsWhenOnReleasesWhenOffAndAnswersTheStatus) {
  CommandTable table;
  auto backend = std::make_shared<RecordingBackend>();
  register_shortcut_commands(table, backend);
  const json bindings = json::array({{{"id", "listen"}, {"accelerator", "Ctrl+Alt+Shift+S"}, {"description", "Start"}},
                                     {{"id", "lock"}, {"accelerator", "Ctrl+Alt+Shift+K"}}});

  auto on = apply(table, {{"enabled", true}, {"bindings", bindings}});
  ASSERT_TRUE(on) << on.error().text;
  EXPECT_EQ(
      on.value().dump(),
      R"({"backend":"x11","bindings":[{"id":"listen","state":"active","trigger":""},{"id":"lock","state":"taken","trigger":""}],"reason":null})");
  ASSERT_EQ(backend->bound.size(), 2u);
  // The optional description reaches the backend, and a binding without one is still accepted.
  EXPECT_EQ(backend->bound[0].description, "Start");

  // Turning shortcuts off releases the backend once and reports every binding as off, whatever
  // bind answered before.
  auto off = apply(table, {{"enabled", false}, {"bindings", bindings}});
  ASSERT_TRUE(off);
  EXPECT_EQ(backend->releases, 1);
  EXPECT_EQ(off.value()["bindings"][1]["state"], "off");
}

TEST(ShortcutsApply, RefusesMalformedArgumentsBeforeTouchingAnyKey) {
  CommandTable table;
  auto backend = std::make_shared<RecordingBackend>();
  register_shortcut_commands(table, backend);
  // The cases are: enabled missing, bindings not an array, and a binding without an accelerator.
  const json bad[] = {
      {{"bindings", json::array()}},
      {{"enabled", true}, {"bindings", "Ctrl+S"}},
      {{"enabled", true}, {"bindings", json::array({{{"id", "listen"}}})}},
  };
  for (const auto& args : bad) EXPECT_FALSE(apply(table, args)) << args.dump();
  // A refusal happens before bind or release is reached.
  EXPECT_TRUE(backend->bound.empty());
  EXPECT_EQ(backend->releases, 0);
}

TEST(NoShortcuts, SaysWhyAndLeavesEveryShortcutOff) {
  NoShortcuts none("wayland");
  // NoShortcuts reports the backend as "none", gives its constructor text as the reason and leaves
  // each requested binding off.
  const auto status = shortcut_status_json(none, none.bind({{"listen", "Ctrl+Alt+S", ""}}));
  EXPECT_EQ(status.dump(),
            R"({"backend":"none","bindings":[{"id":"listen","state":"off","trigger":""}],"reason":"wayland"})");
}

}  // namespace
}  // namespace ardeno
