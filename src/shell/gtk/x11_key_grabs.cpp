// Passive key grabs on the X11 root window for the global shortcuts.
#include "shell/gtk/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cctype>

namespace ardeno::gtk {

namespace {

unsigned x11_modifiers(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kCtrl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

constexpr unsigned kComboMask = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

}  // namespace

// The filter gets this object as its data, so the destructor must remove it before the object
// goes. The Num Lock mask is read only here, so later keyboard remapping is not seen.
X11KeyGrabs::X11KeyGrabs(GdkDisplay* display, ShortcutEvents events)
    : display_(display), root_(gdk_get_default_root_window()), events_(std::move(events)) {
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  // These are the modifier bits the keyboard map gives to Num_Lock. When no modifier has it, this
  // is 0 and variants yields two masks instead of four.
  num_lock_mask_ = XkbKeysymToModifiers(x, XK_Num_Lock);
  gdk_window_add_filter(root_, on_root_event, this);
}

X11KeyGrabs::~X11KeyGrabs() {
  // The grabs are let go first, while the filter is still attached. release also clears
  // held_keycode_.
  release();
  gdk_window_remove_filter(root_, on_root_event, this);
}

// A passive grab fires only on the exact modifier state, so each lock combination needs its own
// grab. Example: ControlMask|ShiftMask with Num Lock on Mod2Mask gives four masks: the pair alone,
// with LockMask, with Mod2Mask, and with both.
std::vector<unsigned> X11KeyGrabs::variants(unsigned modifiers) const {
  std::vector<unsigned> out{modifiers, modifiers | LockMask};
  if (num_lock_mask_ != 0) {
    out.push_back(modifiers | num_lock_mask_);
    out.push_back(modifiers | num_lock_mask_ | LockMask);
  }
  return out;
}

std::vector<ShortcutOutcome> X11KeyGrabs::bind(const std::vector<ShortcutRequest>& requests) {
  // Every earlier grab is dropped before the new list is taken, so requests missing from this list
  // stop working.
  release();
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const Window root = GDK_WINDOW_XID(root_);
  // precheck leaves an entry unset only when its accelerator parsed, so combo below is
  // dereferenced without another check.
  const auto checked = precheck(requests);
  std::vector<ShortcutOutcome> out;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    if (checked[i]) {
      out.push_back(*checked[i]);
      continue;
    }
    const auto combo = parse_key_combo(request.accelerator);
    // X keysym names for letters are lower-case ("s"), but parse_key_combo upper-cases the key.
    // Digits and "F5" pass unchanged.
    const std::string symbol =
        combo->key.size() == 1 ? std::string(1, static_cast<char>(std::tolower(combo->key[0]))) : combo->key;
    const KeySym keysym = XStringToKeysym(symbol.c_str());
    // Keycode 0 means the current keyboard has no key for the symbol. Such a request is answered
    // invalid and nothing is grabbed.
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(x, keysym);
    if (keycode == 0) {
      out.push_back({request.id, ShortcutState::invalid, {}});
      continue;
    }
    const unsigned modifiers = x11_modifiers(combo->modifiers);
    // The server reports a combination another client holds as BadAccess, after the fact.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned variant : variants(modifiers))
      XGrabKey(x, keycode, variant, root, False, GrabModeAsync, GrabModeAsync);
    // XSync waits for the server's replies, so any error from the grabs reaches the trap before it
    // is popped.
    XSync(x, False);
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error == BadAccess) {
      // Whatever variants did succeed are let go again: the shortcut is not ours.
      gdk_x11_display_error_trap_push(display_);
      for (const unsigned variant : variants(modifiers)) XUngrabKey(x, keycode, variant, root);
      gdk_x11_display_error_trap_pop_ignored(display_);
      out.push_back({request.id, ShortcutState::taken, {}});
      continue;
    }
    if (error != 0) {
      out.push_back({request.id, ShortcutState::invalid, {}});
      continue;
    }
    // The stored mask has no lock bits, which is the form on_root_event compares against.
    grabs_.push_back({request.id, keycode, modifiers});
    out.push_back({request.id, ShortcutState::active, {}});
  }
  return out;
}

void X11KeyGrabs::release() {
  if (grabs_.empty()) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display_);
  for (const auto& grab : grabs_) {
    for (const unsigned variant : variants(grab.modifiers)) XUngrabKey(x, grab.keycode, variant, root);
  }
  gdk_x11_display_error_trap_pop_ignored(display_);
  grabs_.clear();
  // Cleared so that a key grabbed again later is not mistaken for one still held.
  held_keycode_ = 0;
}

GdkFilterReturn X11KeyGrabs::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11KeyGrabs*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  // A release ends the held state only for the key that was held; every event goes on to GDK.
  if (event->type == KeyRelease) {
    if (event->xkey.keycode == self->held_keycode_) self->held_keycode_ = 0;
    return GDK_FILTER_CONTINUE;
  }
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  // LockMask, and a Num Lock bit outside kComboMask, are dropped, so a press matches its grab in
  // any lock state the variants cover.
  const unsigned modifiers = event->xkey.state & kComboMask;
  for (const auto& grab : self->grabs_) {
    if (grab.keycode != event->xkey.keycode || grab.modifiers != modifiers) continue;
    // Held keys repeat; the shortcut runs once per press.
    if (self->held_keycode_ == grab.keycode) return GDK_FILTER_REMOVE;
    self->held_keycode_ = grab.keycode;
    if (self->events_.activated) self->events_.activated(grab.id);
    return GDK_FILTER_REMOVE;
  }
  // Keys that no grab matches go on to GDK's normal handling.
  return GDK_FILTER_CONTINUE;
}

}  // namespace ardeno::gtk
