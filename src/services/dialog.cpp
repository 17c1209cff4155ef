/*
 * Implements the dialog service's commands on top of the host's file chooser and message dialog,
 * plus a page script that replaces the browser's modal boxes. Open and save share show_chooser. It
 * builds a FileChooserRequest from the optional arguments and settles the responder asynchronously
 * when the chooser returns. Message settles with true once the dialog is dismissed. All three are
 * Deferred commands, so none answers through a return value.
 */
#include "services/dialog.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/json_member.h"
#include "host/command_def.h"

namespace vemo::services {
namespace {

using host::ArgType;
using host::CommandCall;
using host::CommandDef;
using host::Responder;
using host::RunsOn;
using nlohmann::json;

// One extension: letters, digits and the few marks file names use, or "*" for every file.
bool valid_extension(const std::string& extension) {
  // "*" is accepted only on its own, since "*" is not among the allowed characters below.
  if (extension == "*") return true;
  // The length is counted in bytes, so 33 ASCII characters are refused, and so are fewer non-ASCII
  // ones.
  if (extension.empty() || extension.size() > 32) return false;
  for (unsigned char c : extension) {
    // Bytes of 0x80 and above pass, so UTF-8 letters such as the two bytes of é are accepted. Only
    // ASCII outside letters, digits and - _ + . is refused, for example '/' or a space.
    if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '+' && c != '.' && c < 0x80) {
      return false;
    }
  }
  return true;
}

// Returns the first problem as a message for the page, or nothing when every filter is valid. An
// empty list is valid.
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

// Expects a list that check_filters accepted, because name and extensions are read with get and no
// type checks. A missing list gives no filters.
std::vector<host::FileFilter> filters_of(const json* filters) {
  std::vector<host::FileFilter> out;
  if (!filters) return out;
  for (const json& filter : *filters) {
    host::FileFilter& added = out.emplace_back();
    added.name = filter["name"].get<std::string>();
    for (const json& extension : filter["extensions"]) {
      added.extensions.push_back(extension.get<std::string>());
    }
  }
  return out;
}

// A path, a list of paths (multiple) or null (cancelled, or nothing chosen).
json answer_of(const host::ChosenFiles& chosen, bool multiple) {
  // A null ChosenFiles answers null in either mode. With multiple, the whole list goes back, even
  // an empty one. Otherwise only the first path is sent, or null when none was chosen.
  if (!chosen) return nullptr;
  if (multiple) return *chosen;
  return chosen->empty() ? json(nullptr) : json(chosen->front());
}

void show_chooser(const CommandCall& call, const Responder& responder, bool save) {
  const json* title = call.optional("title");
  const json* default_path = call.optional("defaultPath");
  // Save ignores multiple and directory, so a save never picks a folder or several files.
  const json* multiple = save ? nullptr : call.optional("multiple");
  const json* directory = save ? nullptr : call.optional("directory");
  const bool choose_folder = directory && directory->get<bool>();
  host::FileChooserRequest request;
  // Save takes precedence over directory, and directory over a plain open. For example, open with
  // directory true gives OpenFolder and, without a title, "Open Folder".
  request.mode = save            ? host::FileChooserMode::Save
                 : choose_folder ? host::FileChooserMode::OpenFolder
                                 : host::FileChooserMode::Open;
  request.title = title           ? title->get<std::string>()
                  : save          ? "Save File"
                  : choose_folder ? "Open Folder"
                                  : "Open File";
  if (default_path) request.default_path = default_path->get<std::string>();
  request.filters = filters_of(call.optional("filters"));
  // several is captured by the callback, so the answer's shape follows what was asked, not what
  // came back.
  const bool several = multiple && multiple->get<bool>();
  request.multiple = several;
  call.app().choose_files(std::move(request),
                          [responder, several](Result<host::ChosenFiles> chosen) {
                            // A chooser error rejects the call; otherwise the answer resolves it.
                            // One branch runs, never both.
                            if (!chosen) return responder.reject(chosen.error());
                            responder.resolve(answer_of(*chosen, several));
                          });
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
  // Without a title, the product name is used.
  dialog.title = title ? title->get<std::string>() : call.app().config().product_name;
  dialog.message = call.string("message");
  const json* kind = call.optional("kind");
  const std::string kind_name = kind ? kind->get<std::string>() : "info";
  // Any other kind, including unknown words, is shown as Info.
  dialog.kind = kind_name == "error"     ? host::DialogKind::Error
                : kind_name == "warning" ? host::DialogKind::Warning
                                         : host::DialogKind::Info;
  // The responder resolves only on dismissal, so the page's call stays pending while the dialog is
  // open.
  show_message(call.app(), std::move(dialog), [responder] { responder.resolve(true); });
}

std::optional<std::string> check_filter_list(const json& value) {
  return check_filters(value);
}

// Arguments marked true are optional and are read with call.optional. "message" has no such mark
// and is read with call.string. The filters argument also runs check_filter_list.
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

// The program's own messages and the message command both reach the app through this one call.
void show_message(host::App& app, host::MessageDialog dialog, std::function<void()> on_dismissed) {
  app.show_message_dialog(std::move(dialog), std::move(on_dismissed));
}

const std::string& page_script() {
  // Calling alert() with no argument sends an empty message, while alert(undefined) sends
  // "undefined", because String is applied only when an argument exists. Both a throw and a
  // rejected promise are swallowed, so a refused command shows nothing in the page.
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
  // The script is added whenever the service is registered, so the replaced alert, confirm and
  // prompt exist only alongside the dialog service.
  builder.page_script(page_script());
  return {};
}

}  // namespace vemo::services
