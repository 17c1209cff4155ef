#pragma once
// The desktop's clipboard for GtkApp::clipboard(): the CLIPBOARD selection of the default display,
// asked without waiting (its owner may be another program, or this one).
#include "host/app.h"
#include "host/clipboard.h"

namespace vemo::host::gtk {

class GtkSystemClipboard : public Clipboard {
 public:
  explicit GtkSystemClipboard(App& app) : app_(app) {}
  void read_text(std::function<void(Result<std::string>)> on_done) override;
  [[nodiscard]] Status write_text(std::string_view text) override;
  void read_image(std::function<void(Result<std::string>)> on_done) override;

 private:
  App& app_;
};

}  // namespace vemo::host::gtk
