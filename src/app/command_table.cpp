// Command lookup and argument decoding with errors that name the argument and the command.
#include "app/command_table.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ardeno {

namespace {

// These are article-prefixed names for error text. Anything that is not null, boolean, number,
// string or array falls through to "an object".
std::string_view type_name(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

}  // namespace

// A missing page scope is replaced by a fresh empty one, so `page_` is never null.
Invocation::Invocation(std::string command, nlohmann::ordered_json args, ChannelResolver channels, PageScopePtr page)
    : command_(std::move(command)),
      args_(std::move(args)),
      channels_(std::move(channels)),
      page_(page ? std::move(page) : std::make_shared<PageScope>()) {}

const nlohmann::ordered_json* Invocation::find(std::string_view name) const {
  // Arguments that are not an object, such as null or an array, make every named argument read as
  // missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(name));
  return it == args_.end() ? nullptr : &*it;
}

Error Invocation::argument_error(std::string_view name, std::string_view problem) const {
  return make_error("invalid argument `" + std::string(name) + "` for command `" + command_ +
                    "`: " + std::string(problem));
}

Result<std::string> Invocation::string_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  if (!value->is_string()) return argument_error(name, "expected a string, got " + std::string(type_name(*value)));
  return value->get<std::string>();
}

// Three encodings are accepted: unsigned integers, non-negative signed integers, and floats with a
// whole value in range, so 5.0 gives 5. Values like 5.5, -1 and 4294967296 are refused, and the
// message quotes the number, for example "got -1".
Result<std::uint32_t> Invocation::u32_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0 &&
      value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // The range is tested before the casts, so converting to uint64 is defined. The round trip
    // then holds only for whole values.
    if (d >= 0 && d <= std::numeric_limits<std::uint32_t>::max() &&
        d == static_cast<double>(static_cast<std::uint64_t>(d)))
      return static_cast<std::uint32_t>(d);
  }
  return argument_error(name, "expected an unsigned 32-bit number, got " +
                                  (value->is_number() ? value->dump() : std::string(type_name(*value))));
}

Result<bool> Invocation::bool_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  if (!value->is_boolean()) return argument_error(name, "expected a boolean, got " + std::string(type_name(*value)));
  return value->get<bool>();
}

Result<nlohmann::ordered_json> Invocation::object_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  if (!value->is_object()) return argument_error(name, "expected an object, got " + std::string(type_name(*value)));
  return *value;
}

Result<nlohmann::ordered_json> Invocation::value_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  return *value;
}

Result<std::optional<std::string>> Invocation::optional_string_arg(std::string_view name) const {
  const auto* value = find(name);
  // A missing key and an explicit null both give an empty optional. Any other non-string is an
  // error.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return argument_error(name, "expected a string, got " + std::string(type_name(*value)));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<ChannelPtr> Invocation::channel_arg(std::string_view name) const {
  const auto* value = find(name);
  if (!value) return argument_error(name, "missing required key");
  // A default iterator stands in when the value is not an object, so `find` is never called on a
  // non-object. The `||` below stops at the object test before that iterator is compared.
  const auto id = value->is_object() ? value->find("__channel") : nlohmann::ordered_json::const_iterator{};
  // A channel is an object whose "__channel" is an integer from 0 to 4294967295. Anything else is
  // reported by its type.
  if (!value->is_object() || id == value->end() || !id->is_number_integer() || id->get<std::int64_t>() < 0 ||
      id->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
    return argument_error(name, "expected a channel, got " + std::string(type_name(*value)));
  // An absent resolver, or one that returns null for the id, leads to "not available" rather than
  // a crash.
  ChannelPtr sender = channels_ ? channels_(static_cast<std::uint32_t>(id->get<std::int64_t>())) : nullptr;
  if (!sender) return argument_error(name, "the channel is not available");
  return sender;
}

bool Command::allowed_in(std::string_view label) const {
  // The label must be listed exactly, so an empty list allows the command in no window.
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

void CommandTable::add(std::string name, CommandThread thread, CommandFn run, WindowLabels windows) {
  // Commands are appended without a duplicate check. Because `find` returns the first match, the
  // earliest registration of a name wins.
  commands_.push_back(Command{std::move(name), thread, std::move(run), nullptr, std::move(windows)});
}

void CommandTable::add_deferred(std::string name, DeferredCommandFn run, WindowLabels windows) {
  // A deferred command keeps its function in the deferred slot, leaving the plain one null, and is
  // tagged `main_deferred`.
  commands_.push_back(
      Command{std::move(name), CommandThread::main_deferred, nullptr, std::move(run), std::move(windows)});
}

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_) {
    // The search is linear. Comparing sizes first rejects most names before any character is
    // compared.
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace ardeno
