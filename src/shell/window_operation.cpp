// Decoding of "shell_window" calls.
#include "shell/window_operation.h"

#include <array>
#include <utility>

#include "app/app_config.h"

namespace ardeno {

namespace {

constexpr std::array<std::pair<std::string_view, WindowOp>, 8> kOps = {{
    {"exists", WindowOp::exists},
    {"show", WindowOp::show},
    {"hide", WindowOp::hide},
    {"close", WindowOp::close},
    {"focus", WindowOp::focus},
    {"always_on_top", WindowOp::always_on_top},
    {"ignore_cursor_events", WindowOp::ignore_cursor_events},
    {"start_dragging", WindowOp::start_dragging},
}};

}  // namespace

Result<WindowOperation> parse_window_operation(const Invocation& call) {
  auto label = call.string_arg("label");
  if (!label) return label.error();
  auto name = call.string_arg("op");
  if (!name) return name.error();
  if (!capability_allows_window_op(name.value())) return make_error("window operation not allowed: " + name.value());
  WindowOperation operation{label.value()};
  bool known = false;
  for (const auto& [text, op] : kOps) {
    if (text == name.value()) {
      operation.op = op;
      known = true;
    }
  }
  if (!known) return make_error("window operation not allowed: " + name.value());
  if (operation.op == WindowOp::always_on_top || operation.op == WindowOp::ignore_cursor_events) {
    auto on = call.bool_arg("on");
    if (!on) return on.error();
    operation.on = on.value();
  }
  return operation;
}

}  // namespace ardeno
