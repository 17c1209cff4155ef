#pragma once
// The hand-over of the user's choice from the menu-event handler to the popup request that waits
// for it: a channel of texts per request, and the one slot that holds the waiting request's
// sending end.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vemo::host {
class App;
}

namespace vemo::shell::popup {

// A channel of texts with one receiving and one sending end. The channel closes when its sending
// end is destroyed. Nobody blocks on it: the receiver is notified after each text and once when
// the channel closes, on the thread that sent or closed, outside the channel's lock.
class TextChannel;
void forward_popup_choice(host::App& app, const std::string& native_id);

class TextChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<TextChannel> channel) : channel_(std::move(channel)) {}
    ~Sender() { channel_->close(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    void send(std::string text) { channel_->push(std::move(text)); }
    const std::shared_ptr<TextChannel>& channel() const { return channel_; }

   private:
    std::shared_ptr<TextChannel> channel_;
  };

  void on_change(std::function<void()> notify);
  // The oldest text not taken yet.
  std::optional<std::string> take();
  bool closed() const;

 private:
  friend void forward_popup_choice(host::App& app, const std::string& native_id);
  void push(std::string text);
  void close();
  void changed();

  mutable std::mutex mutex_;
  std::deque<std::string> texts_;
  bool closed_ = false;
  std::function<void()> notify_;
};

// The slot between the menu-event handler and the popup request that waits for the user: it
// holds that request's sending end, or nothing.
class PopupMenuSelection {
 public:
  std::mutex mutex;
  std::unique_ptr<TextChannel::Sender> sender;
};

// Puts `sender` into the application's slot, closing the sending end an earlier request left
// there (which ends that request's wait). Gives `sender` back when there is no slot.
std::unique_ptr<TextChannel::Sender> hold_popup_sender(host::App& app,
                                                       std::unique_ptr<TextChannel::Sender> sender);

// Empties the slot when it still holds the sending end of `channel`. A request that started
// meanwhile has put its own there, and emptying it would lose that request's choice.
void release_popup_sender(host::App& app, const TextChannel& channel);

// The menu-event handler's part: sends `native_id` through the waiting request's sending end, if
// there is one. Main thread.
void forward_popup_choice(host::App& app, const std::string& native_id);

}  // namespace vemo::shell::popup
