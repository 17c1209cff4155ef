#pragma once
// The headless backend's clipboard: in memory, owned either by the program (its text) or by
// "another program" a test plays, which offers text or an encoded image in the forms it names.
// Answers come from the main loop, as a real clipboard's owner answers later.
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard.h"
#include "host/headless/later.h"

namespace vemo::host::headless {

class HeadlessClipboard : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> on_done) override;
  [[nodiscard]] Status write_text(std::string_view text) override;
  void read_image(std::function<void(Result<std::string>)> on_done) override;

  // --- hooks for tests ---
  // Another program takes the clipboard with `text`.
  void own_text(std::string text);
  // Another program takes the clipboard with an encoded image, offered as each of `targets`
  // ("image/png", ...).
  void own_image(std::string bytes, std::vector<std::string> targets);
  // Nobody holds the clipboard.
  void clear();
  // The text on the clipboard, if it holds text.
  const std::optional<std::string>& text() const { return text_; }
  // Makes every later call fail with `error`, as on a display without an input seat (nothing:
  // work again).
  void fail_calls(std::optional<std::string> error) { failure_ = std::move(error); }

 private:
  void answer_later(std::function<void(Result<std::string>)> on_done, Result<std::string> reply);

  std::optional<std::string> text_;
  std::optional<std::string> image_;
  std::vector<std::string> image_targets_;
  std::optional<std::string> failure_;
  // Last, so destroyed first: answers still queued go while the rest is whole.
  Later answers_;
};

}  // namespace vemo::host::headless
