// Test helper: another program's window with a text field that has a tooltip, as a reporting
// system's fields often do. GTK hides the tooltip at the press into the field, so a click there
// unmaps a window in the same moment.
//   vq_tooltip_field TITLE
// Prints "tooltip shown" and "tooltip hidden" as its tooltip comes and goes, and the field's text
// on its own line when Return is pressed in it.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vq_tooltip_field TITLE\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
  gtk_window_move(GTK_WINDOW(window), 60, 500);
  GtkWidget* entry = gtk_entry_new();
  // A tooltip window of its own, so its showing and hiding can be told; GTK shows and hides it
  // as it does its default one.
  GtkWidget* tip = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_container_add(GTK_CONTAINER(tip), gtk_label_new("患者IDを入力してください"));
  gtk_widget_set_tooltip_window(entry, GTK_WINDOW(tip));
  g_signal_connect(entry, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(tip, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { say("tooltip shown"); }), nullptr);
  g_signal_connect(tip, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer) { say("tooltip hidden"); }), nullptr);
  g_signal_connect(entry, "activate",
                   G_CALLBACK(+[](GtkEntry* e, gpointer) { say(gtk_entry_get_text(e)); }), nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 30);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
