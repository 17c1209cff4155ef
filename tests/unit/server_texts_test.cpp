// The small texts the server supervision writes: exit statuses, time limits, the main URL, and
// bytes decoded with replacement.
#include <gtest/gtest.h>
#include <signal.h>

#include "base/process.h"
#include "base/utf8.h"
#include "supervisor/identity_probe.h"
#include "supervisor/main_url.h"

namespace vemo {
namespace {

using namespace std::chrono_literals;

TEST(ServerTexts, ExitStatusesReadAsTheirCodeOrSignal) {
  // Takes a raw wait status: 3 << 8 is a normal exit with code 3, the low bits name a signal, and
  // 0x80 is the core-dump flag.
  EXPECT_EQ(base::exit_status_text(0), "exit status: 0");
  EXPECT_EQ(base::exit_status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(base::exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(base::exit_status_text(SIGSEGV | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

TEST(ServerTexts, TimeLimitsReadInTheirShortForm) {
  // Whole seconds are written with "s" and times under a second with "ms". Anything else is
  // written as decimal seconds, so 1500 ms gives "1.5s".
  EXPECT_EQ(supervisor::duration_text(2s), "2s");
  EXPECT_EQ(supervisor::duration_text(500ms), "500ms");
  EXPECT_EQ(supervisor::duration_text(1500ms), "1.5s");
}

TEST(ServerTexts, TheMainUrlEndsInASlashAndNamesAnyPortButHttpsDefault) {
  // The URL always ends in a slash.
  auto url = supervisor::main_url(38471);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->href(), "http://127.0.0.1:38471/");
  EXPECT_EQ(url->port(), 38471);
  // Port 80, the default for http, is dropped from the text and reported as no port.
  auto default_port = supervisor::main_url(80);
  ASSERT_TRUE(default_port);
  EXPECT_EQ(default_port->href(), "http://127.0.0.1/");
  EXPECT_EQ(default_port->port(), std::nullopt) << "no monitor runs for port 80";
}

TEST(ServerTexts, InvalidBytesBecomeOneReplacementEach) {
  // r is the replacement character's encoding. A truncated sequence becomes a single replacement,
  // and each byte that cannot start a sequence becomes its own replacement.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(base::lossy_utf8("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(base::lossy_utf8("cut \xE2\x82"), "cut " + r);
  EXPECT_EQ(base::lossy_utf8("\xFF\xFE"), r + r);
  EXPECT_EQ(base::lossy_utf8("\xE0\x80"), r + r) << "an overlong lead takes no continuation";
  // A NUL byte is valid and passes through unchanged.
  EXPECT_EQ(base::lossy_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace vemo
