#pragma once
// The desktop's clipboard (the CLIPBOARD selection) as the backend offers it (App::clipboard()),
// and what every backend checks of an image another program puts there. No toolkit types.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vemo::host {

// The forms of an image asked of the clipboard's owner, most wanted first: those whose decoders
// stop at the header (the host's own PNG, JPEG and ICO decoders, builtins/image.h). An owner
// offering only other forms holds no image for us.
inline constexpr std::string_view kClipboardImageTargets[] = {
    "image/png", "image/jpeg", "image/x-icon", "image/vnd.microsoft.icon"};

// The first of kClipboardImageTargets among the owner's `offered` targets.
[[nodiscard]] std::optional<std::string_view> preferred_image_target(
    std::span<const std::string> offered);

// Refuses an encoded image of `length` bytes before anyone copies it.
[[nodiscard]] Status check_clipboard_image_length(uint64_t length);

// Every call from the main thread; every `on_done` runs once, on the main thread, and only while
// the application lives (perhaps before the call returns, with an error). A display without an
// input seat has no clipboard: every call then fails with "the display has no input seat".
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text on the clipboard; "the clipboard holds no text" when it holds none.
  virtual void read_text(std::function<void(Result<std::string>)> on_done) = 0;
  // Puts `text` on the clipboard, to stay there after the program ends where the desktop keeps it.
  [[nodiscard]] virtual Status write_text(std::string_view text) = 0;
  // The owner's encoded image in its preferred_image_target() form, refused by
  // check_clipboard_image_length() before it is copied, and not decoded; "the clipboard holds no
  // image" when the owner offers none of those forms, and empty when it sent no bytes.
  virtual void read_image(std::function<void(Result<std::string>)> on_done) = 0;
};

}  // namespace vemo::host
