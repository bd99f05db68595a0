// The start-up baseline: a bare GTK window with one WebKitWebView that loads an empty page and
// shows itself when the load has finished — the least any webview program can do. With
// ARDENO_START_TRACE set it marks its steps on standard error as Ardeno does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

void mark(const char* step) {
  if (std::getenv("ARDENO_START_TRACE"))
    std::fprintf(stderr, "ardeno-start %.3f %s\n", g_get_real_time() / 1000.0, step);
}

}  // namespace

int main(int argc, char** argv) {
  mark("host start");
  gtk_init(&argc, &argv);
  mark("display open");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     mark("window mapped main");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer window) {
                     if (event == WEBKIT_LOAD_COMMITTED) mark("page committed main");
                     if (event == WEBKIT_LOAD_FINISHED) {
                       mark("page loaded");
                       gtk_widget_show_all(GTK_WIDGET(window));
                     }
                   }),
                   window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>empty</title>", "about:blank");
  mark("window created main");
  gtk_main();
  return 0;
}
