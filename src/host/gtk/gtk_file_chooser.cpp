/*
 * Shows a GtkFileChooserNative for an open, open-folder or save request and hands the chosen paths
 * back through a callback. show_file_chooser sets up the dialog with extension filters that ignore
 * letter case and with a starting folder or name. It then moves the callback and the app handle
 * into an OpenChooser, which the "response" signal's closure owns. On a response the handler
 * collects the filenames (only on accept), posts the callback to the main thread and destroys the
 * dialog. The final unref is put off through two main-thread tasks, so the object outlives its own
 * signal emission.
 */
#include "host/gtk/gtk_file_chooser.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vemo::host::gtk {
namespace {

namespace fs = std::filesystem;

using OnDone = std::function<void(Result<ChosenFiles>)>;

// What stays with an open chooser until the user answers it. The chooser's own reference is
// dropped once it has answered, which frees this with the signal's closure.
struct OpenChooser {
  // Lets the response handler post the answer to the main thread.
  AppHandle app;
  OnDone on_done;
};

// "png" -> "*.[pP][nN][gG]": GTK's patterns tell letter case apart, file names on disk do too,
// and "photo.PNG" is still a PNG.
std::string pattern_for(const std::string& extension) {
  // "*" stays as it is, so a filter such as all files matches every name.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // Characters that are not letters are copied unchanged: "mp3" becomes "*.[mM][pP]3".
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, pattern_for(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// See FileChooserRequest::default_path.
void apply_default_path(GtkFileChooser* chooser, GtkFileChooserAction action,
                        const std::string& default_path) {
  // An empty path leaves GTK's own starting folder and name.
  if (default_path.empty()) return;
  const fs::path path(default_path);
  std::error_code ec;
  // Errors in `ec` are ignored, so an unreadable path counts as not a directory. An existing
  // absolute directory only sets the folder and selects nothing.
  if (path.is_absolute() && fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // "/home/u/notes.txt" opens in "/home/u"; a relative path sets no folder.
  if (path.is_absolute() && path.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  // Saving fills in the name even for a relative path ("notes.txt"). Opening selects the file only
  // when it is absolute and exists.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (path.is_absolute() && fs::exists(path, ec)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  // GTK returns a new list of new strings; both are copied out here and then freed.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  std::vector<std::string> paths;
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

}  // namespace

void show_file_chooser(App& app, const FileChooserRequest& request, OnDone on_done) {
  // Without a display the failure is reported at once, before any dialog object exists.
  if (!gdk_display_get_default())
    return on_done(fail("no file dialog: the program has no display"));
  const bool save = request.mode == FileChooserMode::Save;
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.mode == FileChooserMode::OpenFolder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto open = std::make_unique<OpenChooser>(OpenChooser{app.handle(), std::move(on_done)});
  GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Only the open modes allow several files; a save always yields one path.
  gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Saving over an existing file asks the user first.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, action, request.default_path);

  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(native);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        auto* open = static_cast<OpenChooser*>(data);
        ChosenFiles answer;
        // Cancel or closing the dialog leaves `answer` empty, so `on_done` gets an empty list
        // rather than a failure.
        if (response == GTK_RESPONSE_ACCEPT) answer = chosen_paths(GTK_FILE_CHOOSER(self));
        open->app.run_on_main_thread(
            [on_done = open->on_done, answer = std::move(answer)](App&) { on_done(answer); });
        // Destroying hides the dialog; the reference from gtk_file_chooser_native_new is still
        // held by `last` below.
        gtk_native_dialog_destroy(self);
        // Not inside its own signal: the last reference goes once the emission is over.
        std::shared_ptr<GtkNativeDialog> last(self, [](GtkNativeDialog* d) { g_object_unref(d); });
        // Each posted task holds a copy of `last`, so the unref happens only after both tasks have
        // run, long after this emission has ended.
        open->app.run_on_main_thread(
            [last](App& app) { app.run_after(std::chrono::milliseconds(0), [last](App&) {}); });
      }),
      open.get(), [](gpointer data, GClosure*) { delete static_cast<OpenChooser*>(data); },
      G_CONNECT_DEFAULT);
  (void)open.release();  // the signal's closure owns it now, and drops the chooser with it
  // Returns at once; the answer arrives through the "response" handler above.
  gtk_native_dialog_show(dialog);
}

}  // namespace vemo::host::gtk
