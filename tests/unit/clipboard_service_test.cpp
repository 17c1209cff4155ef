// The "clipboard-manager" service as the page meets it, on the headless backend's in-memory
// clipboard: text both ways, another program's image decoded to straight RGBA (or refused by its
// form, its byte count or its header), and a display whose clipboard cannot be reached. (The real
// X clipboard under Xvfb: tests/gui/platform_services_test.cpp.)
#include <glib.h>
#include <gtest/gtest.h>

#include "base/glib_ptr.h"
#include "host/builtins/image.h"
#include "support/crafted_image.h"
#include "support/headless.h"
#include "support/temp_dir.h"

namespace vemo::services {
namespace {

using nlohmann::json;
// Origin at which the "main" window's page is opened; every call below comes from this same
// address.
constexpr const char* kPage = "http://127.0.0.1:38471/";

// Each test opens a "main" window at kPage and sends clipboard-manager commands from it. The
// headless clipboard is driven directly to play the part of another program.
class ClipboardService : public ::testing::Test {
 protected:
  // The member initialiser runs after home, which is declared first, so home's path already
  // exists.
  ClipboardService() : app(test::make_program_app(home.path())) {
    test::open_page_window(*app, "main", kPage);
  }
  // Prefixes the service name to the command and returns the reply in {"ok"} or {"err"} form.
  json call(const std::string& command, json args = json::object()) {
    return test::reply_json(
        app->page_invoke("main", kPage, "plugin:clipboard-manager|" + command, std::move(args)));
  }
  host::headless::HeadlessClipboard& clipboard() { return app->clipboard(); }

  test::TempDir home;
  std::unique_ptr<host::headless::HeadlessApp> app;
};

// Decodes base64 into a string of the decoder's reported length, so zero bytes inside the pixels
// are kept. GCharPtr frees the decoded buffer.
std::string unbase64(const json& text) {
  gsize length = 0;
  base::GCharPtr decoded(
      reinterpret_cast<gchar*>(g_base64_decode(text.get<std::string>().c_str(), &length)));
  return std::string(decoded.get(), length);
}

// Text makes the round trip with non-ASCII characters intact. Another program's text is read back,
// and a cleared clipboard answers with an error for both text and image.
TEST_F(ClipboardService, TextBothWaysAndAnEmptyClipboard) {
  EXPECT_EQ(call("read_text"), json({{"err", "the clipboard holds no text"}}));

  const std::string text = "h\u00e9llo\nw\u00f6rld \u2713";
  EXPECT_EQ(call("write_text", {{"text", text}}), json({{"ok", nullptr}}));
  EXPECT_EQ(clipboard().text(), text);
  EXPECT_EQ(call("read_text"), json({{"ok", text}}));
  EXPECT_EQ(call("read_image"), json({{"err", "the clipboard holds no image"}}));

  clipboard().own_text("from another program");
  EXPECT_EQ(call("read_text"), json({{"ok", "from another program"}}));
  clipboard().clear();
  EXPECT_EQ(call("read_text"), json({{"err", "the clipboard holds no text"}}));
  EXPECT_EQ(call("read_image"), json({{"err", "the clipboard holds no image"}}));

  // The argument check fails before anything is written, so the clipboard still holds no text.
  EXPECT_EQ(call("write_text", {{"text", 5}})["err"],
            "invalid args `text` for command `write_text`: invalid type: number 5, expected a "
            "string");
  EXPECT_FALSE(clipboard().text());
}

TEST_F(ClipboardService, AnImageFromAnotherProgramArrivesAsStraightRgba) {
  // The PNG is offered alongside TARGETS and image/bmp, and the service still reads it as an
  // image.
  clipboard().own_image(test::png_2x1(), {"TARGETS", "image/bmp", "image/png"});
  const json reply = call("read_image");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["width"], 2);
  EXPECT_EQ(reply["ok"]["height"], 1);
  // 2x1 pixels at 4 bytes each give 8 bytes. The second pixel keeps blue 0xFF at alpha 0x80, so
  // colours are not multiplied by alpha.
  EXPECT_EQ(unbase64(reply["ok"]["rgba"]), std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x80", 8));
  EXPECT_EQ(call("read_text"), json({{"err", "the clipboard holds no text"}}));

  // The program's own text replaces the image.
  EXPECT_EQ(call("write_text", {{"text", "x"}}), json({{"ok", nullptr}}));
  // The page's own write replaced the image, so no image remains.
  EXPECT_EQ(call("read_image"), json({{"err", "the clipboard holds no image"}}));
}

TEST_F(ClipboardService, AnImageIsRefusedByItsFormItsSizeOrItsHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> targets;
    std::string error;
  };
  const Case cases[] = {
      {"a PNG claiming 60000x60000 pixels",
       test::png_claiming(60000, 60000),
       {"image/png"},
       "the clipboard's image is too large (60000x60000 pixels)"},
      {"a JPEG claiming 65000x65000 pixels",
       test::jpeg_claiming(65000, 65000),
       {"image/jpeg"},
       "the clipboard's image is too large (65000x65000 pixels)"},
      {"SVG offered as a PNG",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)",
       {"image/png"},
       "the clipboard's image cannot be read: unsupported image format: PNG, JPEG or ICO "
       "expected"},
      // A form whose decoder takes the whole image before its size is not asked for.
      {"a BMP only", "BM", {"image/bmp", "image/svg+xml"}, "the clipboard holds no image"},
      {"more bytes than any image",
       std::string(host::builtins::kMaxEncodedImageBytes + 1, 'x'),
       {"image/png"},
       "the clipboard's image is larger than 33554432 bytes"},
      {"no bytes at all", "", {"image/png"}, "the clipboard holds no image"},
  };
  // Each case replaces the clipboard's owner. The PNG and JPEG are refused by the size in their
  // headers, the SVG by its content not matching the form, and the BMP because its form is never
  // asked for. The oversized bytes are refused by their count, and empty bytes count as no image.
  for (const Case& c : cases) {
    clipboard().own_image(c.bytes, c.targets);
    EXPECT_EQ(call("read_image"), json({{"err", c.error}})) << c.name;
  }

  // Offered as both ICO and PNG, the 1x1 image is read and its size reported.
  clipboard().own_image(test::png_claiming(1, 1), {"image/x-icon", "image/png"});
  const json reply = call("read_image");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["width"], 1);
  EXPECT_EQ(reply["ok"]["height"], 1);
}

// fail_calls makes every clipboard call fail with the given message, which reaches the page
// unchanged. The failed write does not replace "kept", and the text is readable again once
// failures are switched off.
TEST_F(ClipboardService, AClipboardThatCannotBeReachedIsAnErrorAndNothingElse) {
  clipboard().own_text("kept");
  clipboard().fail_calls("the display has no input seat");
  EXPECT_EQ(call("write_text", {{"text", "x"}}), json({{"err", "the display has no input seat"}}));
  EXPECT_EQ(call("read_text"), json({{"err", "the display has no input seat"}}));
  EXPECT_EQ(call("read_image"), json({{"err", "the display has no input seat"}}));
  clipboard().fail_calls(std::nullopt);
  EXPECT_EQ(call("read_text"), json({{"ok", "kept"}}));
}

TEST_F(ClipboardService, AReadStillWaitingWhenTheApplicationGoesIsDroppedSafely) {
  std::optional<host::Reply> reply;
  app->page_invoke_async("main", kPage, "plugin:clipboard-manager|read_text", json::object(),
                         [&](host::Reply r) { reply = std::move(r); });
  // The app is destroyed while the read is still pending, before the main loop has run even once.
  app.reset();
  // Runs up to ten non-blocking loop iterations so any callback left queued can fire.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  // Never the clipboard's answer: at most the host's own for a call that ended unanswered.
  if (reply) {
    EXPECT_FALSE(reply->ok) << reply->value.dump();
  }
}

}  // namespace
}  // namespace vemo::services
