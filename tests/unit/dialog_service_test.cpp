// The "dialog" service as the page meets it, on the headless backend with the program's own
// builder: what the page's arguments ask of the host's file chooser, and what the page gets for
// the user's choice, a cancellation or a chooser that cannot be shown. (The real chooser under
// Xvfb: tests/gui/platform_services_test.cpp.)
#include <gtest/gtest.h>

#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::services {
namespace {

using host::ChosenFiles;
using host::FileChooserMode;
using nlohmann::json;
// The window is opened at this address, and each call passes it again as the page the call comes
// from.
constexpr const char* kPage = "http://127.0.0.1:38471/";

// Each test gets a fresh home folder and a program app built on it, with one window labelled
// "main" showing kPage.
class DialogService : public ::testing::Test {
 protected:
  DialogService() : app(test::make_program_app(home.path())) {
    test::open_page_window(*app, "main", kPage);
  }
  // Sends "plugin:dialog|<command>" from the main window and turns the reply into JSON, either
  // {"ok": value} or {"err": text}.
  json call(const std::string& command, json args = json::object()) {
    return test::reply_json(
        app->page_invoke("main", kPage, "plugin:dialog|" + command, std::move(args)));
  }
  // This is the newest request the headless backend recorded. back() needs at least one recorded
  // request, so use it only after a call has reached the chooser.
  const host::FileChooserRequest& last_chooser() const { return app->file_choosers().back(); }

  // Declared before app because members are built in declaration order, and app's initializer
  // reads home.path().
  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

TEST_F(DialogService, OpenAsksForWhatThePageSaysAndAnswersTheChosenPath) {
  // The fake gives this same choice to every later chooser until it is told otherwise.
  app->answer_file_choosers(ChosenFiles({"/home/u/a.txt"}));
  EXPECT_EQ(call("open", {{"title", "Pick One"},
                          {"defaultPath", "/home/u"},
                          {"filters",
                           {{{"name", "Images"}, {"extensions", {"png", "JPG"}}},
                            {{"name", "All"}, {"extensions", {"*"}}}}}}),
            json({{"ok", "/home/u/a.txt"}}));
  // One call shows exactly one chooser.
  ASSERT_EQ(app->file_choosers().size(), 1u);
  const auto& asked = last_chooser();
  EXPECT_EQ(asked.mode, FileChooserMode::Open);
  EXPECT_EQ(asked.title, "Pick One");
  EXPECT_EQ(asked.default_path, "/home/u");
  // When the page leaves out "multiple", the chooser allows a single choice.
  EXPECT_FALSE(asked.multiple);
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].name, "Images");
  // Extensions arrive as the page wrote them, with case kept, so "JPG" stays upper-case.
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"png", "JPG"}));
  EXPECT_EQ(asked.filters[1].name, "All");
  EXPECT_EQ(asked.filters[1].extensions, (std::vector<std::string>{"*"}));
}

TEST_F(DialogService, MultipleAnswersAListAndASingleChoiceItsFirstPath) {
  app->answer_file_choosers(ChosenFiles({"/a/1.png", "/a/2.png"}));
  // With multiple set, the page gets the whole list. Without it, the page gets only the first of
  // the two chosen paths.
  EXPECT_EQ(call("open", {{"multiple", true}}), json({{"ok", {"/a/1.png", "/a/2.png"}}}));
  EXPECT_TRUE(last_chooser().multiple);
  EXPECT_EQ(call("open", {{"multiple", false}}), json({{"ok", "/a/1.png"}}));
  EXPECT_FALSE(last_chooser().multiple);

  app->answer_file_choosers(ChosenFiles({"/a/1.png"}));
  EXPECT_EQ(call("open", {{"multiple", true}}), json({{"ok", {"/a/1.png"}}}));

  // Accepted with nothing chosen.
  app->answer_file_choosers(ChosenFiles(std::vector<std::string>{}));
  EXPECT_EQ(call("open"), json({{"ok", nullptr}}));
  // With nothing chosen, a single-choice call gets null while a multiple call gets an empty array.
  EXPECT_EQ(call("open", {{"multiple", true}}), json({{"ok", json::array()}}));
}

TEST_F(DialogService, ACancelledChooserAnswersNull) {
  // What the fake answers unless told otherwise.
  EXPECT_EQ(call("open"), json({{"ok", nullptr}}));
  // ChosenFiles() with no paths means a cancellation, which is not the same as an empty list.
  // Every kind of chooser then answers null.
  app->answer_file_choosers(ChosenFiles());
  EXPECT_EQ(call("open", {{"multiple", true}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("open", {{"directory", true}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("save", {{"defaultPath", "/home/u/new.txt"}}), json({{"ok", nullptr}}));
  // The default cancellation from the first call counts too, so cancelled choosers are still
  // recorded as shown.
  EXPECT_EQ(app->file_choosers().size(), 4u);
}

TEST_F(DialogService, EachKindOfChooserHasItsModeAndDefaultTitle) {
  // Asking for a folder sets the mode and the default title, and it keeps "multiple", so the
  // answer comes back as a list.
  app->answer_file_choosers(ChosenFiles({"/home/u/sub"}));
  EXPECT_EQ(call("open", {{"directory", true}, {"multiple", true}}),
            json({{"ok", {"/home/u/sub"}}}));
  EXPECT_EQ(last_chooser().mode, FileChooserMode::OpenFolder);
  EXPECT_EQ(last_chooser().title, "Open Folder");
  EXPECT_TRUE(last_chooser().multiple);

  // The answer from the line above still holds. Without a title, filters or default path, the
  // chooser gets "Open File", no filters and an empty path.
  EXPECT_EQ(call("open", {{"directory", false}}), json({{"ok", "/home/u/sub"}}));
  EXPECT_EQ(last_chooser().mode, FileChooserMode::Open);
  EXPECT_EQ(last_chooser().title, "Open File");
  EXPECT_TRUE(last_chooser().filters.empty());
  EXPECT_EQ(last_chooser().default_path, "");

  app->answer_file_choosers(ChosenFiles({"/home/u/new.txt"}));
  EXPECT_EQ(call("save", {{"defaultPath", "new.txt"},
                          {"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}}),
            json({{"ok", "/home/u/new.txt"}}));
  EXPECT_EQ(last_chooser().mode, FileChooserMode::Save);
  EXPECT_EQ(last_chooser().title, "Save File");
  // The default path is passed on as given and is not resolved against home.
  EXPECT_EQ(last_chooser().default_path, "new.txt");
  EXPECT_FALSE(last_chooser().multiple);
  ASSERT_EQ(last_chooser().filters.size(), 1u);
  EXPECT_EQ(last_chooser().filters[0].extensions, (std::vector<std::string>{"txt"}));

  // A title from the page replaces the default "Save File".
  EXPECT_EQ(call("save", {{"title", "Save It"}}), json({{"ok", "/home/u/new.txt"}}));
  EXPECT_EQ(last_chooser().title, "Save It");
}

TEST_F(DialogService, AChooserThatCannotBeShownIsAnError) {
  // The chooser's failure text becomes the reply's err text word for word, for open and for save.
  app->answer_file_choosers(fail("no file dialog: the program has no display"));
  EXPECT_EQ(call("open"), json({{"err", "no file dialog: the program has no display"}}));
  EXPECT_EQ(call("save"), json({{"err", "no file dialog: the program has no display"}}));
}

TEST_F(DialogService, BadFiltersAreRefusedBeforeAnyChooserShows) {
  EXPECT_EQ(call("open", {{"filters", {{{"name", "x"}, {"extensions", {"*/.."}}}}}}),
            json({{"err",
                   "invalid args `filters` for command `open`: an extension is letters, digits, "
                   "'-', '_', '+' or '.', or \"*\""}}));
  EXPECT_EQ(call("save", {{"filters", {{{"name", 1}, {"extensions", {"png"}}}}}}),
            json({{"err",
                   "invalid args `filters` for command `save`: each filter is {name: string, "
                   "extensions: [string]}"}}));
  EXPECT_EQ(call("open", {{"filters", {{{"name", "x"}, {"extensions", {""}}}}}})["err"],
            "invalid args `filters` for command `open`: an extension is letters, digits, '-', "
            "'_', '+' or '.', or \"*\"");
  // No chooser was recorded, so validation fails each call before the backend is asked.
  EXPECT_TRUE(app->file_choosers().empty());
}

TEST_F(DialogService, AMessageWaitsForTheUserToDismissIt) {
  json reply;
  // This is asynchronous because the reply only comes once the user closes the message.
  app->page_invoke_async("main", kPage, "plugin:dialog|message",
                         {{"message", "hi"}, {"kind", "warning"}},
                         [&](host::Reply r) { reply = test::reply_json(r); });
  // Runs the loop until the backend has recorded the dialog.
  ASSERT_TRUE(app->iterate_until([&] { return !app->dialogs().empty(); }));
  EXPECT_EQ(app->dialogs()[0].dialog.message, "hi");
  EXPECT_EQ(app->dialogs()[0].dialog.kind, host::DialogKind::Warning);
  // Without a title, the dialog uses the product name.
  EXPECT_EQ(app->dialogs()[0].dialog.title, app->config().product_name);
  // No reply has arrived while the dialog is still open.
  EXPECT_TRUE(reply.is_null());
  app->user_dismiss_dialog(0);
  // After the dismissal, the loop must run again before the reply reaches the callback.
  ASSERT_TRUE(app->iterate_until([&] { return !reply.is_null(); }));
  EXPECT_EQ(reply, json({{"ok", true}}));
}

}  // namespace
}  // namespace vemo::services
