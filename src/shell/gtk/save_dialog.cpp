// GTK backend: the desktop's own save dialog (GtkFileChooserNative, which goes through the desktop
// portal where one runs and falls back to GTK's dialog elsewhere), one file type per choice.
#include <string_view>

#include "shell/gtk/gtk_shell.h"

namespace ardeno::gtk {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

void GtkShell::save_dialog_impl(const SaveDialogRequest& request, SaveDialogDone done) {
  if (save_dialog_) {
    done(make_error("a save dialog is already open"));
    return;
  }
  const auto main = windows_.find("main");
  GtkWindow* parent = main == windows_.end() ? nullptr : GTK_WINDOW(main->second.window);
  // Null button labels: GTK's own, in the desktop's language.
  auto state = std::make_unique<SaveDialog>();
  state->dialog.reset(
      gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(state->dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(state->dialog.get()), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const auto& choice : request.choices) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, (choice.label + " (*." + choice.extension + ")").c_str());
    gtk_file_filter_add_pattern(filter, ("*." + choice.extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    state->filters.push_back(filter);
    state->extensions.push_back(choice.extension);
  }
  // The user's documents folder rather than wherever the program happened to be started; when
  // asking again about a name, the folder the user chose.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const bool has_documents = documents && g_file_test(documents, G_FILE_TEST_IS_DIR);
  const char* folder = !request.folder.empty() ? request.folder.c_str() : has_documents ? documents : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  state->done = std::move(done);
  g_signal_connect(state->dialog.get(), "response", G_CALLBACK(on_save_response), this);
  g_signal_connect(state->dialog.get(), "notify::filter", G_CALLBACK(on_save_filter_changed), this);
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(state->dialog.get());
  save_dialog_ = std::move(state);
  gtk_native_dialog_show(native);
}

void GtkShell::close_save_dialog_impl() {
  if (!save_dialog_) return;
  std::unique_ptr<SaveDialog> state = std::move(save_dialog_);
  g_signal_handlers_disconnect_by_data(state->dialog.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(state->dialog.get()));
  state->done(make_error("the program is closing"));
}

void GtkShell::on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (!self->save_dialog_ || GTK_NATIVE_DIALOG(self->save_dialog_->dialog.get()) != dialog) return;
  // Taken first: `done` may lead to another dialog being asked for.
  std::unique_ptr<SaveDialog> state = std::move(self->save_dialog_);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::optional<SaveDialogAnswer> answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    glib::GCharPtr file(gtk_file_chooser_get_filename(chooser));
    if (file) {
      answer = SaveDialogAnswer{file.get(), std::nullopt};
      GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
      for (std::size_t i = 0; i < state->filters.size(); ++i) {
        if (state->filters[i] == filter) answer->choice = i;
      }
    }
  }
  if (response == GTK_RESPONSE_ACCEPT && !answer) {
    state->done(make_error("the chosen place is not a local file"));
  } else {
    state->done(std::move(answer));
  }
  gtk_native_dialog_destroy(dialog);
  // The dialog object goes with `state`, after its signal emission holds its own reference.
}

void GtkShell::on_save_filter_changed(GObject* dialog, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const auto* state = self->save_dialog_.get();
  if (!state || G_OBJECT(state->dialog.get()) != dialog) return;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  std::string wanted;
  for (std::size_t i = 0; i < state->filters.size(); ++i) {
    if (state->filters[i] == filter) wanted = state->extensions[i];
  }
  glib::GCharPtr current(gtk_file_chooser_get_current_name(chooser));
  if (wanted.empty() || !current) return;
  // The name follows the chosen type when it carries one of the offered extensions.
  std::string name = current.get();
  for (const auto& extension : state->extensions) {
    if (!ends_with(name, "." + extension)) continue;
    name.resize(name.size() - extension.size());
    gtk_file_chooser_set_current_name(chooser, (name + wanted).c_str());
    return;
  }
}

}  // namespace ardeno::gtk
