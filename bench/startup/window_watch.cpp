// Tells the start-up benchmark when a window with a given title is mapped, from the X server's own
// map events: polling with a search command every few milliseconds took a share of the two cores
// from the program being measured and saw the window up to a search's run late.
//   window_watch TITLE    prints "watching" once subscribed, then "<epoch ms>" when mapped, then
//                         "drawn <epoch ms>" when anything is drawn in it, and "varied <epoch ms>"
//                         when it shows more than one colour
// A mapped window is black until its program draws into it: the map alone shows the user nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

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
Window with_title(Display* display, Window window, const std::string& title, int depth = 0) {
  if (has_title(display, window, title)) return window;
  if (depth > 3) return None;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) found = with_title(display, children[i], title, depth + 1);
  if (children) XFree(children);
  return found;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A few one-pixel rows across the window, read every millisecond: a whole-window read that often
// would take the processor from the program being measured.
struct Look {
  bool drawn = false;
  bool varied = false;
};

Look look_at(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  Look look;
  bool first = true;
  unsigned long seen = 0;
  for (const int eighth : {1, 2, 4, 6}) {
    const int y = attributes.height * eighth / 8;
    XImage* row = XGetImage(display, window, 0, y, attributes.width, 1, AllPlanes, ZPixmap);
    if (!row) continue;
    for (int x = 0; x < attributes.width; x += 2) {
      const unsigned long pixel = XGetPixel(row, x, 0) & 0xffffff;
      if (pixel != 0) look.drawn = true;
      if (first) {
        seen = pixel;
        first = false;
      } else if (pixel != seen) {
        look.varied = true;
      }
    }
    XDestroyImage(row);
  }
  return look;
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
  Window shown = None;
  while (shown == None) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    const double at = now_ms();
    shown = with_title(display, event.xmap.window, title);
    if (shown == None) continue;
    std::printf("%.3f\n", at);
    std::fflush(stdout);
  }
  // Errors (the window closing meanwhile) end the watch rather than the process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  bool drawn = false;
  const double give_up = now_ms() + 10000;
  while (now_ms() < give_up) {
    const Look look = look_at(display, shown);
    const double at = now_ms();
    if (look.drawn && !drawn) {
      std::printf("drawn %.3f\n", at);
      std::fflush(stdout);
      drawn = true;
    }
    if (look.varied) {
      std::printf("varied %.3f\n", at);
      std::fflush(stdout);
      return 0;
    }
    usleep(1000);
  }
  return 0;
}
