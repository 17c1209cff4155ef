// The platform services on the real program under Xvfb, called by its page: the clipboard against
// a real X clipboard (xclip) both ways, and the refusals of what the page is not granted.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "base/glib_ptr.h"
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

}  // namespace
}  // namespace vemo::test
