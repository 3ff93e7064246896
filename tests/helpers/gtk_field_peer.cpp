// Another program's text field, a GTK 3 one: one window holding one entry.
// It tells the test what happens to it on standard output, as the Qt field
// peer does, a line each: "window <X window id>" once its window is on
// screen, "focus in" and "focus out" as its entry gains and loses the
// keyboard focus, "text <the entry's text>" after each change, "selection
// <the selected text>" when the selection changes and "clipboard <its
// text>" when the clipboard does. It runs until it is ended.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "ends_with_the_test.h"

namespace {

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void sayText(GtkEditable* entry) {
  gchar* text = gtk_editable_get_chars(entry, 0, -1);
  say(std::string("text ") + text);
  g_free(text);
}

void saySelection(GObject* entry, GParamSpec*, gpointer) {
  gint start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(entry), start, end);
  say(std::string("selection ") + text);
  g_free(text);
}

void sayClipboard(GtkClipboard* clipboard, const gchar* text, gpointer) {
  (void)clipboard;
  say(std::string("clipboard ") + (text ? text : ""));
}

}  // namespace

int main(int argc, char** argv) {
  endWithTheTest();
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "gtk field peer");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 40);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) { sayText(e); }), nullptr);
  g_signal_connect(entry, "notify::selection-bound", G_CALLBACK(saySelection), nullptr);
  g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(saySelection), nullptr);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus in");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus out");
                     return FALSE;
                   }),
                   nullptr);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(+[](GtkClipboard* c, GdkEvent*, gpointer) {
                     gtk_clipboard_request_text(c, sayClipboard, nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  say("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  gtk_main();
  return 0;
}
