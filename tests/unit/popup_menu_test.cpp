// A popup request against the headless host: the request goes on from the menu's callbacks on
// the main loop, which the test runs while it plays the user.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/menu_bar.h"
#include "app/popup_args.h"
#include "shell/popup.h"
#include "shell/popup_items.h"
#include "shell/popup_selection.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::shell::popup {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Wraps the entries under "items" and reads them through the app's own argument reader, so the
// test menus take the same path as real request arguments.
std::vector<PopupMenuEntry> entries(std::string_view items_json) {
  auto read =
      app::read_show_popup_menu_args(nlohmann::json{{"items", nlohmann::json::parse(items_json)}});
  EXPECT_TRUE(read) << read.error();
  // A failed read is already recorded as a test failure, so an empty list lets the caller carry
  // on.
  return read ? read->items : std::vector<PopupMenuEntry>{};
}

// Three entries: an enabled item, a separator and a disabled item. The log counts all three, and
// "delete" shows that a disabled item cannot be chosen.
const char* kRenameDelete = R"([{"kind":"item","id":"rename","text":"Rename","enabled":true},
  {"kind":"separator"},{"kind":"item","id":"delete","text":"Delete","enabled":false}])";

class PopupCommand : public ::testing::Test {
 protected:
  // With with_selection false, no PopupMenuSelection is managed. PopupCommandWithoutSlot uses this
  // to check that a choice then has nowhere to go.
  explicit PopupCommand(bool with_selection = true) {
    host::Builder builder;
    // Menu events go through app::route_menu_event. The fallback given here accepts any id by
    // returning an empty Status.
    builder.on_menu_event([](host::App& a, const std::string& id) {
      app::route_menu_event(a, id, [](host::App&, const std::string&) -> Status { return {}; });
    });
    // This managed selection is the slot whose sender a choice travels through.
    // FailureToShowIsTheReplyAndEmptiesTheSlot reads it back with try_state.
    if (with_selection) builder.manage(std::make_shared<PopupMenuSelection>());
    // The app's home is the temporary folder, so the log that log_messages reads lives inside it.
    app = test::make_headless_app(home.path(), std::move(builder));
    // The window labelled "main" is the one that request() looks up as the popup's parent. The
    // result of create_window is discarded.
    host::WindowOptions options;
    options.label = "main";
    options.url = "http://127.0.0.1:1/";
    (void)app->create_window(options);
  }

  // The outcome sits behind a shared pointer that the callback also holds. The callback therefore
  // fills the same optional the test reads, even though Request is returned by value.
  struct Request {
    std::shared_ptr<std::optional<PopupOutcome>> outcome =
        std::make_shared<std::optional<PopupOutcome>>();
    // Taken before show_popup_menu runs, so the elapsed time can be compared with kSelectionWait
    // or the 10 s bound.
    Clock::time_point started = Clock::now();
    bool answered() const { return outcome->has_value(); }
  };

  // show_popup_menu only starts the request. The outcome arrives later through the callback, while
  // the test runs the main loop. Without a point, the popup opens at the pointer.
  Request request(std::string_view items_json, std::optional<host::Point> at = std::nullopt) {
    Request r;
    show_popup_menu(*app, *app->window("main"), entries(items_json), at,
                    [outcome = r.outcome](PopupOutcome o) { *outcome = std::move(o); });
    return r;
  }

  // Runs the loop until the popup number `count` (1-based) is on screen.
  void wait_for_popup(size_t count = 1) {
    // popups() keeps every popup shown so far, so waiting for a count distinguishes the new popup
    // from earlier ones. popup_open must also be true.
    ASSERT_TRUE(
        app->iterate_until([&] { return app->popups().size() >= count && app->popup_open(); }));
  }

  // Runs the loop until the callback has fired, with a limit of 10000. If it never fires, the
  // missing reply fails the test and a failed outcome with the text "no answer" is returned.
  PopupOutcome reply(Request& r) {
    EXPECT_TRUE(app->iterate_until([&] { return r.answered(); }, 10000));
    return r.answered() ? **r.outcome : fail("no answer");
  }

  // Runs what the main loop has ready now, timers that are not due yet left alone.
  void run_ready_work() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  // The nonce of the open popup, read from its first item's native identifier.
  uint64_t open_nonce() {
    // The first entry must be a plain MenuItem, which holds for kRenameDelete. The nonce sits
    // between the 6-character "popup:" prefix and the next colon. For example, "popup:12:rename"
    // gives substr(6, 2), which is "12". User ids may contain colons, so the text is cut at the
    // first colon after the prefix.
    const auto& item = std::get<host::MenuItem>(app->popups().back().menu.items.front().value);
    return std::stoull(item.id.substr(6, item.id.find(':', 6) - 6));
  }

  // Drops the first space-separated field of each line and keeps the message. A line without a
  // space keeps its whole text, since npos + 1 wraps to 0.
  std::vector<std::string> log_messages() {
    std::vector<std::string> messages;
    std::istringstream text(
        test::read_file(home.path() / ".local/share/app.vemo.agent/logs/desktop.log"));
    for (std::string line; std::getline(text, line);)
      messages.push_back(line.substr(line.find(' ') + 1));
    return messages;
  }

  // Declared before app, so the app is destroyed before its temporary home is removed.
  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

// Walks the normal path: the popup opens, a disabled choice is refused, an enabled one is
// accepted, and the reply and the three log lines are checked.
TEST_F(PopupCommand, ChoosingAnItemRepliesItsIdAndLogsOpenClosedAndSelected) {
  auto r = request(kRenameDelete);
  wait_for_popup();
  const uint64_t nonce = open_nonce();
  EXPECT_FALSE(app->user_choose_popup_item(native_item_id(nonce, "delete")))
      << "a disabled item cannot be chosen";
  ASSERT_TRUE(app->user_choose_popup_item(native_item_id(nonce, "rename")));
  auto replied = reply(r);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_EQ(*replied, std::optional<std::string>("rename"));
  // A chosen item is replied as soon as its report arrives, not after the full wait.
  EXPECT_LT(Clock::now() - r.started, 10s);

  // Exactly three lines in this order: the opening with its entry count, the closing with a time
  // in ms, and the selection written through debug_quoted.
  const auto messages = log_messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], fmt::format("popup #{} open (3 entries)", nonce));
  EXPECT_TRUE(messages[1].starts_with(fmt::format("popup #{} closed after ", nonce)) &&
              messages[1].ends_with("ms"))
      << messages[1];
  EXPECT_EQ(messages[2], fmt::format("popup #{} selected Some(\"rename\")", nonce));
}

// An id holding a colon, a quote, a backslash and a newline, inside a submenu, must reach the
// caller byte for byte. Only the log line escapes it.
TEST_F(PopupCommand, IdsWithColonsAndQuotesComeBackUnchangedAndLogEscaped) {
  auto r = request(R"([{"kind":"submenu","text":"More","enabled":true,"items":[
      {"kind":"item","id":"a:b\"c\\d\n","text":"X","enabled":true,"checked":true}]}])");
  wait_for_popup();
  // A submenu entry becomes a host::Submenu, and an item with "checked" becomes a
  // host::CheckMenuItem. std::get throws, and so fails the test, if the shape differs.
  const auto& submenu = std::get<host::Submenu>(app->popups().back().menu.items.front().value);
  const auto& check = std::get<host::CheckMenuItem>(submenu.items.front().value);
  ASSERT_TRUE(check.id.starts_with("popup:"));
  ASSERT_TRUE(app->user_choose_popup_item(check.id));
  auto replied = reply(r);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_EQ(*replied, std::optional<std::string>("a:b\"c\\d\n"));
  EXPECT_TRUE(log_messages().back().ends_with(R"( selected Some("a:b\"c\\d\n"))"))
      << log_messages().back();
}

// The first round dismisses a full menu. The second sends an empty list, which never shows a
// popup, so there is nothing to wait for or dismiss. Both reply null only after kSelectionWait.
TEST_F(PopupCommand, DismissalAndEmptyMenusReplyNullAfterTheWait) {
  for (const char* items : {kRenameDelete, "[]"}) {
    SCOPED_TRACE(items);
    // Counted before the request, so the wait targets this request's popup and not an earlier one.
    const size_t shown = app->popups().size();
    auto r = request(items);
    if (std::string_view(items) != "[]") {
      wait_for_popup(shown + 1);
      app->user_dismiss_popup();
    }
    auto replied = reply(r);
    ASSERT_TRUE(replied) << replied.error();
    EXPECT_EQ(*replied, std::nullopt);
    EXPECT_GE(Clock::now() - r.started, kSelectionWait);
    EXPECT_TRUE(log_messages().back().ends_with(" selected None")) << log_messages().back();
  }
  // The first round wrote three lines (open, closed, selected), so index 3 is the second round's
  // opening line. This shows that an empty menu is still logged as opened.
  EXPECT_TRUE(log_messages()[3].ends_with(" open (0 entries)")) << log_messages()[3];
}

// A choice reported through the menu-event path after dismissal still counts during the wait, as
// long as it carries the request's own nonce. A stale nonce is ignored.
TEST_F(PopupCommand, ChoiceReportedAfterTheMenuClosedStillCountsOnlyWithItsOwnNonce) {
  auto late = request(kRenameDelete);
  wait_for_popup();
  const uint64_t nonce = open_nonce();
  app->user_dismiss_popup();
  app->user_choose_menu_item(native_item_id(nonce, "rename"));
  auto replied = reply(late);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_EQ(*replied, std::optional<std::string>("rename"));

  auto foreign = request(kRenameDelete);
  wait_for_popup(2);
  const uint64_t second = open_nonce();
  // Each request takes the next nonce, so the first popup's nonce no longer matches the open
  // request.
  EXPECT_EQ(second, nonce + 1);
  app->user_dismiss_popup();
  app->user_choose_menu_item(native_item_id(nonce, "rename"));  // the earlier popup's item
  replied = reply(foreign);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_EQ(*replied, std::nullopt);
}

// Three requests in a row give nonces n, n+1 and n+2.
TEST_F(PopupCommand, NoncesFollowEachOther) {
  std::vector<uint64_t> nonces;
  for (int i = 0; i < 3; ++i) {
    auto r = request(kRenameDelete);
    wait_for_popup(nonces.size() + 1);
    nonces.push_back(open_nonce());
    ASSERT_TRUE(app->user_choose_popup_item(native_item_id(nonces.back(), "rename")));
    ASSERT_TRUE(reply(r));
  }
  EXPECT_EQ(nonces[1], nonces[0] + 1);
  EXPECT_EQ(nonces[2], nonces[0] + 2);
}

// A popup opened while the previous one still waits for its choice takes over the slot; the
// earlier request, finishing, must leave the newer one's sending end in place.
TEST_F(PopupCommand, QuickSecondPopupKeepsItsChoice) {
  auto first = request(kRenameDelete);
  wait_for_popup(1);
  app->user_dismiss_popup();  // the first now waits up to 400 ms for a late report
  auto second = request(kRenameDelete);
  wait_for_popup(2);
  const uint64_t nonce = open_nonce();
  // The second took the slot and closed the first's channel: the first ends at once.
  auto first_reply = reply(first);
  ASSERT_TRUE(first_reply) << first_reply.error();
  EXPECT_EQ(*first_reply, std::nullopt);
  // A choice in the second popup still arrives, which shows that the first request's ending left
  // the second's sender in place.
  ASSERT_TRUE(app->user_choose_popup_item(native_item_id(nonce, "rename")));
  auto second_reply = reply(second);
  ASSERT_TRUE(second_reply) << second_reply.error();
  EXPECT_EQ(*second_reply, std::optional<std::string>("rename"));
}

// Only one menu can hold the pointer and the keyboard: a request while a menu is open closes it,
// and the older request ends without a choice as soon as the loop runs, not after the wait.
TEST_F(PopupCommand, NewPopupClosesTheOpenOneWhoseRequestEndsAtOnce) {
  auto first = request(kRenameDelete);
  wait_for_popup(1);
  const uint64_t first_nonce = open_nonce();
  auto second = request(kRenameDelete);
  wait_for_popup(2);
  // popups() still lists the first popup, now marked closed by the second.
  EXPECT_FALSE(app->popups()[0].open);
  // Runs only work that is ready now. If the first request were waiting on its selection timer, it
  // would stay unanswered and the next assertion would fail.
  run_ready_work();
  ASSERT_TRUE(first.answered()) << "the first request waited for its full selection wait";
  ASSERT_TRUE(*first.outcome);
  EXPECT_EQ(**first.outcome, std::nullopt);
  ASSERT_TRUE(app->user_choose_popup_item(native_item_id(open_nonce(), "rename")));
  auto second_reply = reply(second);
  ASSERT_TRUE(second_reply) << second_reply.error();
  EXPECT_EQ(*second_reply, std::optional<std::string>("rename"));
  // Order: [0] first open, [1] second open, [2] first closed, [3] first selected None, [4] second
  // closed, [5] second selected. The second popup opens before the first's closing is logged.
  const auto messages = log_messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[1], fmt::format("popup #{} open (3 entries)", first_nonce + 1));
  EXPECT_TRUE(messages[2].starts_with(fmt::format("popup #{} closed after ", first_nonce)));
  EXPECT_EQ(messages[3], fmt::format("popup #{} selected None", first_nonce));
  EXPECT_EQ(messages[5], fmt::format("popup #{} selected Some(\"rename\")", first_nonce + 1));
}

// fail_popups makes showing fail with the given text. That text becomes the reply, and the log
// holds only the opening and closing lines.
TEST_F(PopupCommand, FailureToShowIsTheReplyAndEmptiesTheSlot) {
  app->fail_popups("no pointer grab");
  auto r = request(kRenameDelete);
  auto replied = reply(r);
  ASSERT_FALSE(replied);
  EXPECT_EQ(replied.error(), "no pointer grab");
  const auto messages = log_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].find(" closed after ") != std::string::npos);
  auto selection = app->try_state<PopupMenuSelection>();
  ASSERT_TRUE(selection);
  // After the failure, the slot's sender is cleared.
  EXPECT_EQ((*selection)->sender, nullptr);
}

// The given point and the parent window's label are passed to the host. Without a point, at is
// empty and the host places the menu at the pointer.
TEST_F(PopupCommand, OpensAtTheGivenPointOrAtThePointer) {
  auto at = request(kRenameDelete, host::Point{10, 20});
  wait_for_popup(1);
  ASSERT_TRUE(app->popups().back().at);
  EXPECT_EQ(app->popups().back().at->x, 10);
  EXPECT_EQ(app->popups().back().at->y, 20);
  EXPECT_EQ(app->popups().back().window, "main");
  app->user_dismiss_popup();
  ASSERT_TRUE(reply(at));
  auto pointer = request(kRenameDelete);
  wait_for_popup(2);
  EXPECT_FALSE(app->popups().back().at);
  app->user_dismiss_popup();
  ASSERT_TRUE(reply(pointer));
}

// The same fixture without a managed PopupMenuSelection.
class PopupCommandWithoutSlot : public PopupCommand {
 protected:
  PopupCommandWithoutSlot() : PopupCommand(false) {}
};

// The click is accepted, but no slot carries it to the request, so the request replies null after
// the full kSelectionWait.
TEST_F(PopupCommandWithoutSlot, ChoiceCannotArriveSoTheReplyIsNull) {
  auto r = request(kRenameDelete);
  wait_for_popup();
  ASSERT_TRUE(app->user_choose_popup_item(native_item_id(open_nonce(), "rename")));
  auto replied = reply(r);
  ASSERT_TRUE(replied) << replied.error();
  EXPECT_EQ(*replied, std::nullopt);
  EXPECT_GE(Clock::now() - r.started, kSelectionWait);
}

TEST(DebugQuoted, EscapesLikeTheLogReaderExpects) {
  EXPECT_EQ(debug_quoted("rename"), R"("rename")");
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(debug_quoted("\t\r\n"), R"("\t\r\n")");
  EXPECT_EQ(debug_quoted(std::string("a\0b", 3)), R"("a\0b")");
  EXPECT_EQ(debug_quoted("\x1b\x7f"), R"("\u{1b}\u{7f}")");
  EXPECT_EQ(debug_quoted("it's \xC3\xA9t\xC3\xA9 \xE2\x80\xA6"),
            "\"it's \xC3\xA9t\xC3\xA9 \xE2\x80\xA6\"");
  EXPECT_EQ(debug_quoted("\xE2\x80\x8B"), R"("\u{200b}")");
  EXPECT_EQ(debug_quoted(""), R"("")");
}

}  // namespace
}  // namespace vemo::shell::popup
