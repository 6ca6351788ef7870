#include "framework/src/app_impl.h"

namespace vq {

gboolean App::Impl::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer user) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* d = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                        webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(d), "Velquist");
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
  webkit_script_dialog_ref(dialog);
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                     auto* sd = static_cast<WebKitScriptDialog*>(data);
                     if (webkit_script_dialog_get_dialog_type(sd) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                       webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                     webkit_script_dialog_close(sd);
                     webkit_script_dialog_unref(sd);
                     gtk_widget_destroy(GTK_WIDGET(dd));
                   }),
                   dialog);
  gtk_widget_show_all(d);
  return TRUE;
}

}  // namespace vq
