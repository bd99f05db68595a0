// "Another program" for the whole-program tests: a plain X11 client that shows a window of its
// own (to hold the focus while Ardeno's shortcuts are pressed), optionally full screen, or that
// holds a key combination first (so that Ardeno finds it taken). Runs until it is killed.
//   x11_other_app window | fullscreen | grab <key>     (grab takes Ctrl+Alt+Shift+<key>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int grab(Display* display, const char* key) {
  const Window root = DefaultRootWindow(display);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
  if (code == 0) return 2;
  // Every Caps Lock and Num Lock variant, as a desktop's own shortcut daemon would.
  for (const unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, code, ControlMask | Mod1Mask | ShiftMask | extra, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::puts("grabbed");
  std::fflush(stdout);
  return 0;
}

void show_window(Display* display, bool fullscreen) {
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 400, 300, 0, 0, WhitePixel(display, screen));
  XStoreName(display, window, "Other app");
  if (fullscreen) {
    // Asked before mapping: the window manager maps it full screen.
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full), 1);
  }
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("window %lu\n", window);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const std::string mode = argv[1];
  if (mode == "grab" && argc == 3) {
    if (const int failed = grab(display, argv[2])) return failed;
  } else if (mode == "window" || mode == "fullscreen") {
    show_window(display, mode == "fullscreen");
  } else {
    return 2;
  }
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
