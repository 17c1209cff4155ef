// The platform services on the real program under Xvfb, called by its page: the clipboard against
// a real X clipboard (xclip) both ways, another program's hostile image, and the refusals of what
// the page is not granted.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "base/glib_ptr.h"
#include "support/crafted_image.h"
#include "support/page_program.h"

namespace vemo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One program for the whole suite: starting one costs seconds, and the tests share nothing else.
class PlatformServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { program_ = new PageProgram(); }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(program_->started()) << program_->app().output(); }
  PageProgram& program() { return *program_; }
  json call(const std::string& command, const json& args = json::object()) {
    return program_->call(command, args);
  }
  TempDir dir;

 private:
  static inline PageProgram* program_ = nullptr;
};

std::string clipboard_text() {
  return command_output("timeout 10 xclip -o -selection clipboard 2>/dev/null");
}

// xclip owning the clipboard with `file`'s content as `type`, until destroyed.
class XclipOwner {
 public:
  XclipOwner(const fs::path& file, const std::string& type) {
    const std::string command = "xclip -quiet -selection clipboard -t " + type + " -i '" +
                                file.string() + "' >/dev/null 2>&1 & echo $!";
    if (FILE* started = ::popen(command.c_str(), "r")) {
      if (std::fscanf(started, "%d", &pid_) != 1) pid_ = -1;
      ::pclose(started);
    }
    wait_until(
        [&] {
          return command_output("timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null")
                     .find(type) != std::string::npos;
        },
        10s);
  }
  ~XclipOwner() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    wait_until([&] { return ::kill(pid_, 0) != 0; }, 5s);
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(PlatformServices, ClipboardTextBothWaysAndAnEmptyClipboard) {
  const std::string text = "h\u00e9llo\nw\u00f6rld \u2713";
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", text}}), json({{"ok", nullptr}}));
  EXPECT_EQ(clipboard_text(), text);
  EXPECT_EQ(call("plugin:clipboard-manager|read_text"), json({{"ok", text}}));

  const std::string other = "from xclip \u2014 \u00fcn\u00efcode";
  write_file(dir.path() / "text.txt", other);
  {
    XclipOwner owner(dir.path() / "text.txt", "UTF8_STRING");
    EXPECT_EQ(call("plugin:clipboard-manager|read_text"), json({{"ok", other}}));
    EXPECT_EQ(call("plugin:clipboard-manager|read_image"),
              json({{"err", "the clipboard holds no image"}}));
  }
  // The owner has gone: nobody holds the clipboard.
  EXPECT_EQ(call("plugin:clipboard-manager|read_text"),
            json({{"err", "the clipboard holds no text"}}));
  EXPECT_EQ(call("plugin:clipboard-manager|read_image"),
            json({{"err", "the clipboard holds no image"}}));

  EXPECT_EQ(call("plugin:clipboard-manager|write_text", {{"text", 5}})["err"],
            "invalid args `text` for command `write_text`: invalid type: number 5, expected a "
            "string");
  for (const char* refused : {"clear", "write_html", "write_image"}) {
    const std::string command = std::string("plugin:clipboard-manager|") + refused;
    EXPECT_EQ(call(command, {{"text", "x"}})["err"], "Command " + command + " not allowed by ACL");
  }
}

TEST_F(PlatformServices, ClipboardImageFromAnotherProgramArrivesAsStraightRgba) {
  // 3x2 pixels, alpha included (one fully transparent pixel keeps its colour).
  const guint8 pixels[] = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                           10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 255};
  base::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 3, 2, 12, nullptr, nullptr));
  const fs::path png = dir.path() / "image.png";
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), png.c_str(), "png", nullptr, nullptr));

  XclipOwner owner(png, "image/png");
  const json reply = call("plugin:clipboard-manager|read_image");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["width"], 3);
  EXPECT_EQ(reply["ok"]["height"], 2);
  gsize length = 0;
  base::GCharPtr decoded(reinterpret_cast<gchar*>(
      g_base64_decode(reply["ok"]["rgba"].get<std::string>().c_str(), &length)));
  ASSERT_EQ(length, sizeof pixels);
  EXPECT_EQ(std::string(decoded.get(), length),
            std::string(reinterpret_cast<const char*>(pixels), sizeof pixels));
}

// Another program decides what the clipboard's image says about itself: a few hundred bytes can
// claim gigabytes of pixels. The program reads the size from the header and refuses it there.
TEST_F(PlatformServices, ClipboardImageIsRefusedAtItsHeaderAndTheNextOneIsRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string type;
    std::string error;
  };
  const Case cases[] = {
      {"a PNG claiming 60000x60000 pixels", png_claiming(60000, 60000), "image/png",
       "the clipboard's image is too large (60000x60000 pixels)"},
      {"a JPEG claiming 65000x65000 pixels", jpeg_claiming(65000, 65000), "image/jpeg",
       "the clipboard's image is too large (65000x65000 pixels)"},
      {"SVG offered as a PNG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)",
       "image/png",
       "the clipboard's image cannot be read: unsupported image format: PNG, JPEG or ICO "
       "expected"},
      // A form whose decoder takes the whole image before its size is not asked for.
      {"a BMP only", "BM", "image/bmp", "the clipboard holds no image"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / "offered";
    write_file(file, c.bytes);
    XclipOwner owner(file, c.type);
    EXPECT_EQ(call("plugin:clipboard-manager|read_image"), json({{"err", c.error}})) << c.name;
  }

  const fs::path small = dir.path() / "small.png";
  write_file(small, png_claiming(1, 1));
  XclipOwner owner(small, "image/png");
  const json reply = call("plugin:clipboard-manager|read_image");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["width"], 1);
  EXPECT_EQ(reply["ok"]["height"], 1);
}

// The visible window titled exactly `title` ("" when there is none).
std::string window_titled(const std::string& title) {
  std::string id = command_output("xdotool search --onlyvisible --name '^" + title +
                                  "$' 2>/dev/null | head -n1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// Waits for the chooser titled `title`, gives it the keyboard (there is no window manager to do
// it) and plays `keys` into it: "key:<xdotool keys>" or "type:<text>", in order.
void answer_chooser(const std::string& title, const std::vector<std::string>& keys) {
  std::string id;
  ASSERT_TRUE(wait_until([&] { return !(id = window_titled(title)).empty(); }, 15s))
      << "no window titled " << title;
  command_output("xdotool windowfocus --sync " + id + " 2>/dev/null");
  for (const std::string& step : keys) {
    const std::string value = step.substr(step.find(':') + 1);
    const std::string command = step.starts_with("key:")
                                    ? "xdotool key --delay 60 " + value
                                    : "xdotool type --delay 20 '" + value + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
}

TEST_F(PlatformServices, FileChoosersAnswerWithThePathsChosenOrNull) {
  const fs::path folder = dir.path() / "files";
  fs::create_directories(folder / "sub");
  write_file(folder / "a.txt", "a");
  write_file(folder / "b.png", "b");

  int id = program().call_async("plugin:dialog|open",
                                {{"title", "Pick One"}, {"defaultPath", folder.string()}});
  // The name is typed relative to the folder the chooser opened in, so that it lists no other
  // folder: GTK 3 loses the cached row of a file deleted from a folder it lists, and other tests
  // delete files in the shared temporary folder all the time.
  answer_chooser("Pick One", {"key:ctrl+l", "type:a.txt", "key:Return"});
  EXPECT_EQ(program().wait_reply(id), json({{"ok", (folder / "a.txt").string()}}));

  id = program().call_async("plugin:dialog|open",
                            {{"title", "Pick Many"},
                             {"multiple", true},
                             {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}},
                             {"defaultPath", (folder / "b.png").string()}});
  answer_chooser("Pick Many", {"key:Return"});
  EXPECT_EQ(program().wait_reply(id), json({{"ok", {(folder / "b.png").string()}}}));

  id = program().call_async("plugin:dialog|save",
                            {{"title", "Save It"}, {"defaultPath", (folder / "new.txt").string()}});
  answer_chooser("Save It", {"key:Return"});
  EXPECT_EQ(program().wait_reply(id), json({{"ok", (folder / "new.txt").string()}}));

  id = program().call_async(
      "plugin:dialog|open",
      {{"title", "Pick Folder"}, {"directory", true}, {"defaultPath", (folder / "sub").string()}});
  answer_chooser("Pick Folder", {"key:Return"});
  EXPECT_EQ(program().wait_reply(id), json({{"ok", (folder / "sub").string()}}));

  id = program().call_async("plugin:dialog|open", {{"title", "Never Mind"}});
  answer_chooser("Never Mind", {"key:Escape"});
  EXPECT_EQ(program().wait_reply(id), json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until([] { return window_titled("Never Mind").empty(); }, 5s));

  EXPECT_EQ(
      call("plugin:dialog|open", {{"filters", {{{"name", "x"}, {"extensions", {"*/.."}}}}}})["err"],
      "invalid args `filters` for command `open`: an extension is letters, digits, '-', '_', "
      "'+' or '.', or \"*\"");
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "hi"}})["err"],
            "Command plugin:dialog|message not allowed by ACL");
}

TEST_F(PlatformServices, AlertConfirmAndPromptShowNothingAndNeverBlockThePage) {
  program().page_runs(
      "alert('hello'); var c = confirm('sure?'); var p = prompt('name?', 'x');"
      "report({event: 'after-boxes', confirmed: c, prompted: p});");
  auto after = program().wait_report("after-boxes");
  ASSERT_TRUE(after) << "the page was blocked";
  EXPECT_EQ((*after)["confirmed"], false);
  EXPECT_EQ((*after)["prompted"], nullptr);
  // WebKit's own box would be titled "JavaScript - http://127.0.0.1:<port>/".
  EXPECT_EQ(command_output("xdotool search --onlyvisible --name '^JavaScript' 2>/dev/null"), "");
}

}  // namespace
}  // namespace vemo::test
