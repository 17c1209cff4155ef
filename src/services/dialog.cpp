#include "services/dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/glib_ptr.h"
#include "base/json_member.h"
#include "host/command_def.h"

namespace vemo::services {
namespace {

namespace fs = std::filesystem;
using host::ArgType;
using host::CommandCall;
using host::CommandDef;
using host::Responder;
using host::RunsOn;
using nlohmann::json;

// What stays with an open chooser until the user answers it. The chooser's own reference is
// dropped once it has answered, which frees this with the signal's closure.
struct OpenChooser {
  host::AppHandle app;
  Responder responder;
  bool multiple = false;
};

// One extension: letters, digits and the few marks file names use, or "*" for every file.
bool valid_extension(const std::string& extension) {
  if (extension == "*") return true;
  if (extension.empty() || extension.size() > 32) return false;
  for (unsigned char c : extension) {
    if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '+' && c != '.' && c < 0x80) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> check_filters(const json& filters) {
  for (const json& filter : filters) {
    const json* name = base::member(filter, "name");
    const json* extensions = base::member(filter, "extensions");
    if (!name || !name->is_string() || !extensions || !extensions->is_array()) {
      return "each filter is {name: string, extensions: [string]}";
    }
    for (const json& extension : *extensions) {
      if (!extension.is_string() || !valid_extension(extension.get<std::string>())) {
        return "an extension is letters, digits, '-', '_', '+' or '.', or \"*\"";
      }
    }
  }
  return std::nullopt;
}

// "png" -> "*.[pP][nN][gG]": GTK's patterns tell letter case apart, file names on disk do too,
// and "photo.PNG" is still a PNG.
std::string pattern_for(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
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

void add_filters(GtkFileChooser* chooser, const json* filters) {
  if (!filters) return;
  for (const json& filter : *filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter["name"].get<std::string>().c_str());
    for (const json& extension : filter["extensions"]) {
      gtk_file_filter_add_pattern(gtk_filter, pattern_for(extension.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// A folder starts the chooser there; a file starts it in its folder with that file (open) or
// that name (save) chosen. A relative path is taken as a name only.
void apply_default_path(GtkFileChooser* chooser, GtkFileChooserAction action,
                        const std::string& default_path) {
  if (default_path.empty()) return;
  const fs::path path(default_path);
  std::error_code ec;
  if (path.is_absolute() && fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.is_absolute() && path.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (path.is_absolute() && fs::exists(path, ec)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  json paths = json::array();
  for (GSList* item = files; item; item = item->next) {
    paths.push_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  if (multiple) return paths;
  return paths.empty() ? json(nullptr) : paths.front();
}

void show_chooser(const CommandCall& call, const Responder& responder, bool save) {
  if (!gdk_display_get_default())
    return responder.reject("no file dialog: the program has no display");
  const json* title = call.optional("title");
  const json* default_path = call.optional("defaultPath");
  const json* multiple = save ? nullptr : call.optional("multiple");
  const json* directory = save ? nullptr : call.optional("directory");
  const bool choose_folder = directory && directory->get<bool>();
  const GtkFileChooserAction action = save            ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : choose_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string heading = title           ? title->get<std::string>()
                              : save          ? "Save File"
                              : choose_folder ? "Open Folder"
                                              : "Open File";
  auto open = std::make_unique<OpenChooser>(
      OpenChooser{call.app().handle(), responder, multiple && multiple->get<bool>()});
  GtkFileChooserNative* native = gtk_file_chooser_native_new(heading.c_str(), nullptr, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, open->multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, call.optional("filters"));
  if (default_path) apply_default_path(chooser, action, default_path->get<std::string>());

  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(native);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        auto* open = static_cast<OpenChooser*>(data);
        const json answer = response == GTK_RESPONSE_ACCEPT
                                ? chosen_paths(GTK_FILE_CHOOSER(self), open->multiple)
                                : json(nullptr);
        open->app.run_on_main_thread(
            [responder = open->responder, answer](host::App&) { responder.resolve(answer); });
        gtk_native_dialog_destroy(self);
        // Not inside its own signal: the last reference goes once the emission is over.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, self,
            g_object_unref);
      }),
      open.get(), [](gpointer data, GClosure*) { delete static_cast<OpenChooser*>(data); },
      G_CONNECT_DEFAULT);
  (void)open.release();  // the signal's closure owns it now, and drops the chooser with it
  gtk_native_dialog_show(dialog);
}

void open_dialog(const CommandCall& call, const Responder& responder) {
  show_chooser(call, responder, false);
}

void save_dialog(const CommandCall& call, const Responder& responder) {
  show_chooser(call, responder, true);
}

void message_dialog(const CommandCall& call, const Responder& responder) {
  host::MessageDialog dialog;
  const json* title = call.optional("title");
  dialog.title = title ? title->get<std::string>() : call.app().config().product_name;
  dialog.message = call.string("message");
  const json* kind = call.optional("kind");
  const std::string kind_name = kind ? kind->get<std::string>() : "info";
  dialog.kind = kind_name == "error"     ? host::DialogKind::Error
                : kind_name == "warning" ? host::DialogKind::Warning
                                         : host::DialogKind::Info;
  show_message(call.app(), std::move(dialog), [responder] { responder.resolve(true); });
}

std::optional<std::string> check_filter_list(const json& value) {
  return check_filters(value);
}

const CommandDef kCommands[] = {
    {"open",
     {{"title", ArgType::String, true},
      {"defaultPath", ArgType::String, true},
      {"filters", ArgType::Array, true, check_filter_list},
      {"multiple", ArgType::Boolean, true},
      {"directory", ArgType::Boolean, true}},
     RunsOn::Deferred,
     nullptr,
     open_dialog},
    {"save",
     {{"title", ArgType::String, true},
      {"defaultPath", ArgType::String, true},
      {"filters", ArgType::Array, true, check_filter_list}},
     RunsOn::Deferred,
     nullptr,
     save_dialog},
    // Not granted to the page; built for completeness of the service.
    {"message",
     {{"message", ArgType::String},
      {"title", ArgType::String, true},
      {"kind", ArgType::String, true}},
     RunsOn::Deferred,
     nullptr,
     message_dialog},
};

}  // namespace

void show_message(host::App& app, host::MessageDialog dialog, std::function<void()> on_dismissed) {
  app.show_message_dialog(std::move(dialog), std::move(on_dismissed));
}

const std::string& page_script() {
  static const std::string script = R"JS((function () {
  'use strict';
  // Taken now: a page that later replaces window.vemoDesktop does not change where these go.
  var bridge = window.vemoDesktop;
  function send(command, text) {
    try {
      if (bridge) bridge.invoke(command, {message: String(text)}).catch(function () {});
    } catch (e) {}
  }
  // WebKit's own boxes are modal: one alert would stop the whole page until someone answers it.
  window.alert = function alert(message) {
    send('plugin:dialog|message', arguments.length ? message : '');
  };
  window.confirm = function confirm(message) {
    send('plugin:dialog|confirm', arguments.length ? message : '');
    return false;
  };
  window.prompt = function prompt() {
    return null;
  };
})();
)JS";
  return script;
}

Status register_dialog(host::Builder& builder) {
  builder.service(std::string(kDialogService), host::service_from_table(kCommands));
  builder.page_script(page_script());
  return {};
}

}  // namespace vemo::services
