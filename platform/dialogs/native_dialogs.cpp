/*
 * Shows GTK file choosers and turns their response into a list of paths. The pick methods go
 * through show, which hands a heap-allocated Done to the response signal; on_response takes it
 * back, reads the paths, releases the dialog and calls it. Single-path requests use the same
 * route, with first_path adapting their callback to a list.
 */
#include "platform/dialogs/native_dialogs.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace qf {
namespace {

using Done = std::function<void(std::vector<std::filesystem::path>)>;

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it; it = it->next) {
    // Files without a local path (remote locations) cannot be read by the program: skip them.
    if (char* path = g_file_get_path(G_FILE(it->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // The caller owns both the list and its GFile references, so both are freed here.
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes over the Done allocated in show, which is freed when this handler returns.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  auto paths = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog))
                                               : std::vector<std::filesystem::path>{};
  // Drops the reference from gtk_file_chooser_native_new, which kept the dialog alive while shown.
  // The paths must be read before this.
  g_object_unref(dialog);
  (*done)(std::move(paths));
}

void show(const std::string& title, GtkFileChooserAction action, bool multiple,
          const std::vector<FileFilter>& filters, Done done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  for (const auto& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    // An extension "png" becomes the pattern "*.png".
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// An empty list, from a cancelled dialog or a choice without a local path, becomes nullopt.
Done first_path(Dialogs::OnPath done) {
  return [done = std::move(done)](std::vector<std::filesystem::path> paths) {
    done(paths.empty() ? std::nullopt : std::optional(std::move(paths.front())));
  };
}

}  // namespace

void NativeDialogs::pick_file(std::string title, std::vector<FileFilter> filters, OnPath done) {
  show(title, GTK_FILE_CHOOSER_ACTION_OPEN, false, filters, first_path(std::move(done)));
}

void NativeDialogs::pick_files(std::string title, std::vector<FileFilter> filters, OnPaths done) {
  show(title, GTK_FILE_CHOOSER_ACTION_OPEN, true, filters, std::move(done));
}

void NativeDialogs::pick_folder(std::string title, OnPath done) {
  show(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {}, first_path(std::move(done)));
}

}  // namespace qf
