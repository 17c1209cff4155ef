/*
 * Implements the per-request text channel and the app-wide slot that routes menu choices to the
 * newest popup request. forward_popup_choice takes the slot's channel under the slot mutex and
 * pushes only after releasing it. hold_popup_sender replaces the slot's sender, and
 * release_popup_sender clears the slot only for its own channel. A Sender's destruction closes its
 * channel, which notifies the receiver.
 */
#include "shell/popup_selection.h"

#include "host/app.h"

namespace vemo::shell::popup {

void TextChannel::on_change(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

// Returns texts oldest first. An empty result does not mean the end, so the receiver checks
// closed() to tell waiting from finished.
std::optional<std::string> TextChannel::take() {
  std::lock_guard lock(mutex_);
  if (texts_.empty()) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

bool TextChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void TextChannel::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // Once the channel is closed, pushes are dropped and nobody is notified.
    if (closed_) return;
    texts_.push_back(std::move(text));
  }
  changed();
}

void TextChannel::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  changed();
}

// The callback is copied under the lock and run outside it, so a notify that calls take() or
// closed() does not deadlock on the same mutex.
void TextChannel::changed() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    notify = notify_;
  }
  if (notify) notify();
}

std::unique_ptr<TextChannel::Sender> hold_popup_sender(
    host::App& app, std::unique_ptr<TextChannel::Sender> sender) {
  auto selection = app.try_state<PopupMenuSelection>();
  // Without the state the caller keeps its sender; a null return means the slot has taken it.
  if (!selection) return sender;
  std::unique_ptr<TextChannel::Sender> earlier;
  {
    std::lock_guard lock((*selection)->mutex);
    earlier = std::exchange((*selection)->sender, std::move(sender));
  }
  // Closed outside the lock: its request may come back to the slot when it hears of it.
  earlier.reset();
  return nullptr;
}

void release_popup_sender(host::App& app, const TextChannel& channel) {
  auto selection = app.try_state<PopupMenuSelection>();
  if (!selection) return;
  // The sender is moved out under the lock and destroyed on return, after the lock is released, so
  // the close notification runs unlocked.
  std::unique_ptr<TextChannel::Sender> own;
  {
    std::lock_guard lock((*selection)->mutex);
    if ((*selection)->sender && (*selection)->sender->channel().get() == &channel) {
      own = std::move((*selection)->sender);
    }
  }
}

void forward_popup_choice(host::App& app, const std::string& native_id) {
  auto selection = app.try_state<PopupMenuSelection>();
  if (!selection) return;
  std::shared_ptr<TextChannel> channel;
  {
    std::lock_guard lock((*selection)->mutex);
    if ((*selection)->sender) channel = (*selection)->sender->channel();
  }
  // Sent outside the lock: the receiver may come back to the slot when it hears of the text.
  if (channel) channel->push(native_id);
}

}  // namespace vemo::shell::popup
