#include <chrono>
#include <future>

#include "base/thread_name.h"
#include "host/app.h"

namespace vemo::host {

Status App::popup_menu(const Window& window, Menu menu, std::optional<Point> at) {
  // The menu lives on the main thread; waiting there would keep it from ever being shown.
  if (base::is_main_thread()) return fail("a popup menu cannot be awaited on the main thread");
  auto closed = std::make_shared<std::promise<Status>>();
  std::future<Status> result = closed->get_future();
  run_on_main_thread([this, label = window.label(), menu = std::move(menu), at, closed]() mutable {
    auto target = this->window(label);
    if (!target) {
      closed->set_value(fail("the window no longer exists"));
      return;
    }
    show_context_menu(*target, std::move(menu), at,
                      [closed](Status status) { closed->set_value(std::move(status)); });
  });
  using namespace std::chrono_literals;
  while (result.wait_for(100ms) != std::future_status::ready) {
    // The event loop will not come back to dismiss the menu.
    if (exiting()) return fail("the application is exiting");
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    return fail("the menu was dropped before it closed");
  }
}

}  // namespace vemo::host
