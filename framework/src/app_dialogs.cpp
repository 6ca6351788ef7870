#include "app_impl.h"

namespace vq {

void show_message_dialog(GtkWindow* parent, const UiTexts& texts, GtkMessageType type, const std::string& title,
                         const std::string& message, DialogButtons buttons, std::function<void(bool)> answered) {
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  if (buttons == DialogButtons::YesNo) {
    gtk_dialog_add_button(GTK_DIALOG(d), texts.no.c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(d), texts.yes.c_str(), GTK_RESPONSE_YES);
  } else {
    if (buttons == DialogButtons::OkCancel) gtk_dialog_add_button(GTK_DIALOG(d), texts.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), texts.ok.c_str(), GTK_RESPONSE_OK);
  }
  using Answer = std::function<void(bool)>;
  connect_owned(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                  unbox<Answer>(data)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                  gtk_widget_destroy(GTK_WIDGET(dd));
                }),
                Answer(std::move(answered)));
  gtk_widget_show_all(d);
}

gboolean App::Impl::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page waits until the dialog is closed; our reference keeps it until then.
  std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog), webkit_script_dialog_unref);
  show_message_dialog(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, impl->context.ui_texts,
                      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, impl->context.ui_texts.dialog_title,
                      webkit_script_dialog_get_message(dialog), confirm ? DialogButtons::OkCancel : DialogButtons::Ok,
                      [held](bool ok) {
                        if (webkit_script_dialog_get_dialog_type(held.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                          webkit_script_dialog_confirm_set_confirmed(held.get(), ok);
                        webkit_script_dialog_close(held.get());
                      });
  return TRUE;
}

}  // namespace vq
