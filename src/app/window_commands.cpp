#include "app/window_commands.h"

#include "base/url.h"
#include "shell/desktop_open.h"

namespace vemo::app {

void open_url_outside(const std::string& url) {
  // Anything the parser refuses is dropped, as the opener drops what it does not open.
  if (auto parsed = url::parse(url)) shell::desktop_open::open_url_macos(*parsed);
}

}  // namespace vemo::app
