#include "shell/popup.h"

#include <fmt/format.h>

#include <memory>

#include "base/utf8.h"
#include "host/app.h"
#include "logging/desktop_log.h"
#include "shell/popup_items.h"
#include "shell/popup_selection.h"

namespace vemo::shell::popup {
namespace {

using Clock = std::chrono::steady_clock;

// One request from its menu's showing to its answer. Kept alive by the menu's close callback, the
// channel's notification and the wait's timer; every step runs on the main thread.
class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(uint64_t nonce, std::shared_ptr<TextChannel> channel,
          std::function<void(PopupOutcome)> done)
      : nonce_(nonce),
        prefix_(fmt::format("popup:{}:", nonce)),
        channel_(std::move(channel)),
        done_(std::move(done)) {}

  uint64_t nonce() const { return nonce_; }
  const TextChannel& channel() const { return *channel_; }
  // Without a slot to hold it, the sending end stays here and no choice can arrive.
  void keep(std::unique_ptr<TextChannel::Sender> sender) { kept_ = std::move(sender); }

  void listen(host::App& app) {
    // Queued, never run inside the sender: a text or the closing may come from the middle of
    // another request's steps, or from the slot's destruction at exit.
    channel_->on_change([weak = weak_from_this(), handle = app.handle()] {
      handle.run_on_main_thread([weak](host::App& app) {
        app.run_after(std::chrono::milliseconds(0), [weak](host::App& app) {
          if (auto self = weak.lock()) self->channel_changed(app);
        });
      });
    });
  }

  void menu_shown() { opened_ = Clock::now(); }

  void menu_closed(host::App& app, Status shown) {
    const auto open_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened_).count();
    logging::desktop_log(app, fmt::format("popup #{} closed after {}ms", nonce_, open_ms));
    if (!shown) {
      finish(app, fail(shown.error()));
      return;
    }
    menu_closed_ = true;
    if (look(app)) return;
    app.run_after(kSelectionWait, [self = shared_from_this()](host::App& app) {
      if (!self->finished_) self->finish(app, std::nullopt);
    });
  }

 private:
  void channel_changed(host::App& app) {
    // While the menu is open a text waits in the channel; it is read once the menu has closed.
    if (menu_closed_ && !finished_) look(app);
  }

  // Reads the one text the request takes, if it is there; true once the request is answered.
  bool look(host::App& app) {
    if (auto text = channel_->take()) {
      std::optional<std::string> selection;
      if (text->starts_with(prefix_)) selection = text->substr(prefix_.size());
      finish(app, std::move(selection));
      return true;
    }
    if (channel_->closed()) {
      finish(app, std::nullopt);
      return true;
    }
    return false;
  }

  void finish(host::App& app, PopupOutcome outcome) {
    if (finished_) return;
    finished_ = true;
    release_popup_sender(app, *channel_);
    kept_.reset();
    if (outcome) {
      const auto& selection = *outcome;
      logging::desktop_log(app, fmt::format("popup #{} selected {}", nonce_,
                                            selection ? "Some(" + debug_quoted(*selection) + ")"
                                                      : std::string("None")));
    }
    if (auto done = std::move(done_)) done(std::move(outcome));
  }

  const uint64_t nonce_;
  const std::string prefix_;
  std::shared_ptr<TextChannel> channel_;
  std::unique_ptr<TextChannel::Sender> kept_;
  std::function<void(PopupOutcome)> done_;
  Clock::time_point opened_;
  bool menu_closed_ = false;
  bool finished_ = false;
};

// Characters a log reader could not see: controls and the invisible format characters.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

void show_popup_menu(host::App& app, host::Window& window, const std::vector<PopupMenuEntry>& items,
                     std::optional<host::Point> at, std::function<void(PopupOutcome)> done) {
  const uint64_t nonce = NEXT_NONCE.fetch_add(1);
  auto built = build_popup_items(nonce, items);
  if (!built) return done(fail(built.error()));

  auto channel = std::make_shared<TextChannel>();
  auto request = std::make_shared<Request>(nonce, channel, std::move(done));
  request->listen(app);
  // An earlier request still waiting loses its sending end, which ends its wait.
  request->keep(hold_popup_sender(app, std::make_unique<TextChannel::Sender>(channel)));

  logging::desktop_log(app, fmt::format("popup #{} open ({} entries)", nonce, items.size()));
  request->menu_shown();
  app.show_context_menu(
      window, host::Menu{std::move(*built)}, at, [request, handle = app.handle()](Status shown) {
        handle.run_on_main_thread(
            [request, shown](host::App& app) { request->menu_closed(app, shown); });
      });
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const base::Utf8Step step = base::decode_utf8(text);
    text.remove_prefix(step.length);
    const char32_t c = step.code_point;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (invisible(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          base::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vemo::shell::popup
