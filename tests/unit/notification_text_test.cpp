// What the notification service hands the D-Bus server as text: always valid UTF-8 without NUL
// (GVariant refuses anything else), and a body escaped for a server that reads markup.
#include <gtest/gtest.h>

#include "base/xml_escape.h"
#include "services/notification_bus.h"

namespace vemo::services {
namespace {

TEST(NotificationText, BusTextIsValidUtf8WithoutNul) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"Grüße 🎉", "Grüße 🎉"},
      {std::string("a\0b", 3), "a" + bad + "b"},
      {"a\xFF"
       "b",
       "a" + bad + "b"},
      {"\xC3", bad},  // cut short at the end
      {"\xE2\x82"
       "x",
       bad + "x"},            // cut short in the middle
      {"\xC0\xAF", bad},      // overlong '/'
      {"\xED\xA0\x80", bad},  // a UTF-16 surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bus_text(c.in), c.out);
  }
}

TEST(NotificationText, MarkupIsEscaped) {
  EXPECT_EQ(base::xml_escape(R"(<a href="x">T&C's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;T&amp;C&apos;s&lt;/a&gt;");
}

}  // namespace
}  // namespace vemo::services
