// Decoding of "shell_window" calls.
#include "shell/window_operation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/app_config.h"

namespace ardeno {

namespace {

// These are the names a page may send as "op", each mapped to one WindowOp.
constexpr std::array<std::pair<std::string_view, WindowOp>, 9> kOps = {{
    {"exists", WindowOp::exists},
    {"show", WindowOp::show},
    {"hide", WindowOp::hide},
    {"close", WindowOp::close},
    {"focus", WindowOp::focus},
    {"always_on_top", WindowOp::always_on_top},
    {"ignore_cursor_events", WindowOp::ignore_cursor_events},
    {"start_dragging", WindowOp::start_dragging},
    {"start_resizing", WindowOp::start_resizing},
}};

constexpr std::array<std::pair<std::string_view, WindowEdge>, 8> kEdges = {{
    {"n", WindowEdge::north},
    {"s", WindowEdge::south},
    {"e", WindowEdge::east},
    {"w", WindowEdge::west},
    {"ne", WindowEdge::north_east},
    {"nw", WindowEdge::north_west},
    {"se", WindowEdge::south_east},
    {"sw", WindowEdge::south_west},
}};

// The pressed button; absent means the primary one, as for a page that does not say.
Result<int> button_arg(const Invocation& call) {
  // A missing button means 1, but a button given outside 1 to 5 is an error, not a default.
  if (!call.args().contains("button")) return 1;
  auto button = call.u32_arg("button");
  if (!button) return button.error();
  if (button.value() < 1 || button.value() > 5) return call.argument_error("button", "expected 1 to 5");
  return static_cast<int>(button.value());
}

}  // namespace

Result<WindowOperation> parse_window_operation(const Invocation& call) {
  auto label = call.string_arg("label");
  if (!label) return label.error();
  auto name = call.string_arg("op");
  if (!name) return name.error();
  // The capability list is checked before the name is looked up. Both refusals give the same
  // message, so an unknown name and a forbidden one look alike to the page.
  if (!capability_allows_window_op(name.value())) return make_error("window operation not allowed: " + name.value());
  WindowOperation operation{label.value()};
  bool known = false;
  // The names in kOps are distinct, so at most one entry matches.
  for (const auto& [text, op] : kOps) {
    if (text == name.value()) {
      operation.op = op;
      known = true;
    }
  }
  if (!known) return make_error("window operation not allowed: " + name.value());
  // Only these two operations read "on"; for the others it stays false.
  if (operation.op == WindowOp::always_on_top || operation.op == WindowOp::ignore_cursor_events) {
    auto on = call.bool_arg("on");
    if (!on) return on.error();
    operation.on = on.value();
  }
  // Dragging and resizing both take the button; resizing also needs an edge.
  if (operation.op == WindowOp::start_dragging || operation.op == WindowOp::start_resizing) {
    auto button = button_arg(call);
    if (!button) return button.error();
    operation.button = button.value();
  }
  // For other operations, edge keeps its south_east default and is not read.
  if (operation.op == WindowOp::start_resizing) {
    auto edge = call.string_arg("edge");
    if (!edge) return edge.error();
    const auto found =
        std::find_if(kEdges.begin(), kEdges.end(), [&](const auto& e) { return e.first == edge.value(); });
    if (found == kEdges.end()) return call.argument_error("edge", "expected one of n, s, e, w, ne, nw, se, sw");
    operation.edge = found->second;
  }
  return operation;
}

}  // namespace ardeno
