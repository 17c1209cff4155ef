/*
 * Keeps the clipboard's contents in memory and answers reads through the Later queue, so a read's
 * callback runs on a later loop turn. The exception is a failure set by fail_calls: read_text and
 * read_image then report it at once, inside the call. Writing and each test hook clear everything
 * first, so the clipboard holds text or an image, never both.
 */
#include "host/headless/headless_clipboard.h"

namespace vemo::host::headless {

void HeadlessClipboard::answer_later(std::function<void(Result<std::string>)> on_done,
                                     Result<std::string> reply) {
  answers_.post([on_done = std::move(on_done), reply = std::move(reply)]() mutable {
    on_done(std::move(reply));
  });
}

void HeadlessClipboard::read_text(std::function<void(Result<std::string>)> on_done) {
  if (failure_) return on_done(fail(*failure_));
  answer_later(std::move(on_done),
               text_ ? Result<std::string>(*text_) : fail("the clipboard holds no text"));
}

Status HeadlessClipboard::write_text(std::string_view text) {
  if (failure_) return fail(*failure_);
  clear();
  text_ = std::string(text);
  return {};
}

void HeadlessClipboard::read_image(std::function<void(Result<std::string>)> on_done) {
  if (failure_) return on_done(fail(*failure_));
  // An image counts only when preferred_image_target finds a target among the offered forms;
  // otherwise the read reports that no image is held.
  const auto target = image_ ? preferred_image_target(image_targets_) : std::nullopt;
  if (!target) return answer_later(std::move(on_done), fail("the clipboard holds no image"));
  // A held image that check_clipboard_image_length refuses fails with that check's error instead
  // of being returned.
  if (auto fits = check_clipboard_image_length(image_->size()); !fits) {
    return answer_later(std::move(on_done), fail(fits.error()));
  }
  answer_later(std::move(on_done), *image_);
}

void HeadlessClipboard::own_text(std::string text) {
  clear();
  text_ = std::move(text);
}

void HeadlessClipboard::own_image(std::string bytes, std::vector<std::string> targets) {
  clear();
  image_ = std::move(bytes);
  image_targets_ = std::move(targets);
}

void HeadlessClipboard::clear() {
  text_.reset();
  image_.reset();
  image_targets_.clear();
}

}  // namespace vemo::host::headless
