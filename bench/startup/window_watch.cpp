// Tells the start-up benchmark when a window with a given title is mapped, from the X server's own
// map events: polling with a search command every few milliseconds took a share of the two cores
// from the program being measured and saw the window up to a search's run late.
//   window_watch TITLE    prints "watching" once subscribed, then "<epoch ms>" when mapped
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool has_title(Display* display, Window window, const std::string& title) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  for (const Atom property : {net_name, static_cast<Atom>(XA_WM_NAME)}) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, property == net_name ? utf8 : AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      const bool same = format == 8 && std::string(reinterpret_cast<char*>(data), count) == title;
      XFree(data);
      if (same) return true;
    }
  }
  return false;
}

// A window manager maps its frame, with the program's window inside.
bool holds_title(Display* display, Window window, const std::string& title, int depth = 0) {
  if (has_title(display, window, title)) return true;
  if (depth > 3) return false;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) found = holds_title(display, children[i], title, depth + 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_watch TITLE\n");
    return 2;
  }
  const std::string title = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_watch: cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("watching\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    const auto at = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
    if (!holds_title(display, event.xmap.window, title)) continue;
    std::printf("%.3f\n", at.count());
    std::fflush(stdout);
    return 0;
  }
}
