/*
 * Shows native GTK dialogs and carries their answers back: a save-path chooser, a message box, and
 * a page's own alert and confirm boxes. The save dialog is built by a task on the main loop while
 * the calling thread blocks on a future; the message box returns at once and reports through a
 * callback. Page dialogs go through that same message box, and its callback lets the page
 * continue. In both kinds the response handler delivers the answer first and destroys the dialog
 * after it.
 */
#include "app_impl.h"

#include <cctype>
#include <future>

namespace vq {

// GTK file patterns are case-sensitive globs, so each letter becomes a two-character set: "mp3"
// turns into "*.[mM][pP]3". An empty list would give a filter that matches no file, which is why
// the save dialog skips the call then.
void add_file_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* ff = gtk_file_filter_new();
  gtk_file_filter_set_name(ff, name.c_str());
  for (const auto& ext : extensions) {
    // Extensions match in any letter case, as on the Windows desktop.
    std::string pattern = "*.";
    for (char c : ext) {
      // The cast matters for bytes above 127: a negative char passed to isalpha is undefined
      // behaviour.
      if (std::isalpha(static_cast<unsigned char>(c))) {
        pattern += '[';
        pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    gtk_file_filter_add_pattern(ff, pattern.c_str());
  }
  // The new filter has a floating reference, which the chooser takes over, so there is nothing to
  // release here.
  gtk_file_chooser_add_filter(chooser, ff);
}

Query<std::optional<std::string>> App::ask_save_path(std::string_view label, const SaveDialogOptions& options) {
  using Answer = Query<std::optional<std::string>>;
  // Waiting on the main thread would hold up the very loop that shows the dialog.
  if (impl_->on_main()) return Answer::fail("the save dialog cannot wait on the main thread");
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  std::string l(label);
  run_on_main([this, l, options, answer] {
    const UiTexts& texts = impl_->context.ui_texts;
    // Binding a reference works because both choices are lvalues of the same type; no temporary is
    // made.
    const std::string& title = options.title.empty() ? texts.save_title : options.title;
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), gtk_window_of(*this, l), GTK_FILE_CHOOSER_ACTION_SAVE,
                                               texts.cancel.c_str(), GTK_RESPONSE_CANCEL, texts.save_button.c_str(),
                                               GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    // With this set, GTK asks about an existing file itself and sends the accept response only
    // once the user agrees.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    if (!options.suggested_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), options.suggested_name.c_str());
    if (!options.extensions.empty()) add_file_filter(GTK_FILE_CHOOSER(d), options.filter_name, options.extensions);
    using Reply = std::shared_ptr<std::promise<Answer>>;
    // The handler is a plain function pointer and can capture nothing, so the promise travels in
    // the signal's data.
    connect_owned(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                    std::optional<std::string> path;
                    // Cancel and closing the window leave the path empty, so the caller gets a
                    // successful answer without a path, distinct from a failure.
                    if (response == GTK_RESPONSE_ACCEPT) {
                      // The name is a fresh allocation to be freed with g_free, and is null when
                      // the choice has no local path.
                      if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dd))) {
                        path = f;
                        g_free(f);
                      }
                    }
                    try {
                      unbox<Reply>(data)->set_value(Answer::ok(path));
                    } catch (const std::future_error&) {
                      // Answered already: a dialog answers once.
                    }
                    gtk_widget_destroy(GTK_WIDGET(dd));
                  }),
                  Reply(answer));
    tend_unmanaged_dialog(d);
    gtk_widget_show_all(d);
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Answer::fail("the save dialog went away without an answer");
  }
}

void show_message_dialog(GtkWindow* parent, const UiTexts& texts, GtkMessageType type, const std::string& title,
                         const std::string& message, DialogButtons buttons, std::function<void(bool)> answered) {
  // The message goes in as an argument of "%s", so a percent sign in a page's text is not read as
  // a format. No stock buttons are requested because the labels come from the texts.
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
                  // Closing the dialog by its window button sends a different response and so
                  // counts as false, like No or Cancel.
                  unbox<Answer>(data)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                  gtk_widget_destroy(GTK_WIDGET(dd));
                }),
                Answer(std::move(answered)));
  tend_unmanaged_dialog(d);
  gtk_widget_show_all(d);
}

gboolean App::Impl::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompts, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page waits until the dialog is closed; our reference keeps it until then.
  std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog), webkit_script_dialog_unref);
  // For a view outside a window, the toplevel lookup returns the topmost widget, not a window; the
  // dialog then has no parent.
  show_message_dialog(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, impl->context.ui_texts,
                      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, impl->context.ui_texts.dialog_title,
                      webkit_script_dialog_get_message(dialog), confirm ? DialogButtons::OkCancel : DialogButtons::Ok,
                      [held](bool ok) {
                        // Only a confirm has a result to set; an alert is just closed.
                        if (webkit_script_dialog_get_dialog_type(held.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                          webkit_script_dialog_confirm_set_confirmed(held.get(), ok);
                        webkit_script_dialog_close(held.get());
                      });
  // TRUE tells WebKit the dialog is handled here, though its answer comes later.
  return TRUE;
}

}  // namespace vq
