#pragma once
// A file chooser the backend shows for the program (App::choose_files): what is asked, and what the
// user chose. No toolkit types: the GTK backend maps this onto its own chooser, the headless one
// answers what a test set.
#include <optional>
#include <string>
#include <vector>

namespace vemo::host {

enum class FileChooserMode { Open, OpenFolder, Save };

// A named group of files the chooser offers to show alone.
struct FileFilter {
  std::string name;
  // Without the dot ("png"), matched whatever the letter case ("photo.PNG"); "*" is every file.
  std::vector<std::string> extensions;
};

struct FileChooserRequest {
  FileChooserMode mode = FileChooserMode::Open;
  std::string title;
  // Empty: the chooser's own start. A folder starts the chooser there; a file starts it in its
  // folder with that file chosen (open) or that name filled in (save); a relative path is taken as
  // a name only.
  std::string default_path;
  std::vector<FileFilter> filters;
  // Open and OpenFolder: the user may choose more than one.
  bool multiple = false;
};

// The absolute paths chosen (one, unless the request allowed several), or nothing when the user
// cancelled.
using ChosenFiles = std::optional<std::vector<std::string>>;

}  // namespace vemo::host
