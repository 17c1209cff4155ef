// The shell's own uses of vemo::url: loopback server URLs, origin checks, the about: pages, and
// the failure texts shown to users. Standard conformance at large is url_conformance_test.cpp.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <string>

#include "base/url.h"

namespace {

using vemo::url::parse;
using vemo::url::same_origin;
using vemo::url::Url;

Url must_parse(std::string_view input) {
  auto u = parse(input);
  EXPECT_TRUE(u.has_value()) << input << ": " << (u ? "" : u.error());
  return u ? *u : *parse("about:invalid");
}

TEST(Url, NormalisesSchemeHostAndEmptyPath) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1:38471", "http://127.0.0.1:38471/"},
      {"HtTpS://LocalHost:38471/Static/App.JS", "https://localhost:38471/Static/App.JS"},
      {"http://EXAMPLE.com:80/", "http://example.com/"},  // default port dropped
      {"https://example.com:0443/", "https://example.com/"},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080/"},
      {"http://0x7f.1:9000/", "http://127.0.0.1:9000/"},
      {" \t http://ex\nample.com/a\tb \x01", "http://example.com/ab"},
      {"http://h/a/./b/../c/%2e%2E/d", "http://h/a/d"},
      {"http://h/\xFF\xC3", "http://h/%EF%BF%BD%EF%BF%BD"},  // broken UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).href(), c.href) << c.input;
}

TEST(Url, ExposesComponents) {
  const Url u = must_parse("https://user:pa%20ss@Example.COM:8443/a/b?q=1&r=%zz#top");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.username(), "user");
  EXPECT_EQ(u.password(), "pa%20ss");
  EXPECT_EQ(u.host(), "example.com");
  EXPECT_TRUE(u.has_host());
  EXPECT_EQ(u.port(), 8443);
  EXPECT_EQ(u.port_or_known_default(), 8443);
  EXPECT_EQ(u.path(), "/a/b");
  EXPECT_EQ(u.query(), "q=1&r=%zz");
  EXPECT_EQ(u.fragment(), "top");

  const Url plain = must_parse("http://h/");
  EXPECT_EQ(plain.username(), "");
  EXPECT_EQ(plain.password(), "");
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.port_or_known_default(), 80);
  EXPECT_EQ(plain.query(), std::nullopt);
  EXPECT_EQ(plain.fragment(), std::nullopt);

  // An empty query or fragment is there, unlike a missing one.
  const Url empty = must_parse("http://h/?#");
  EXPECT_EQ(empty.query(), "");
  EXPECT_EQ(empty.fragment(), "");

  const Url user_only = must_parse("ftp://anonymous@h/");
  EXPECT_EQ(user_only.username(), "anonymous");
  EXPECT_EQ(user_only.password(), "");
  EXPECT_EQ(user_only.port_or_known_default(), 21);
}

TEST(Url, OpaquePathsOfAboutAndMailto) {
  for (const char* page : {"blank", "srcdoc"}) {
    const Url u = must_parse(std::string("about:") + page);
    EXPECT_EQ(u.path(), page);
    EXPECT_TRUE(u.has_opaque_path());
    EXPECT_FALSE(u.has_host());
    EXPECT_EQ(u.host(), "");
    EXPECT_EQ(u.port_or_known_default(), std::nullopt);
  }

  const Url mail = must_parse("mailto:Someone@Example.COM?subject=Hi there#x");
  EXPECT_EQ(mail.href(), "mailto:Someone@Example.COM?subject=Hi%20there#x");
  EXPECT_EQ(mail.path(), "Someone@Example.COM");  // case and '@' kept: not a host
  EXPECT_EQ(mail.query(), "subject=Hi%20there");
  EXPECT_FALSE(mail.has_host());
}

TEST(Url, HostsOfFileAndNonSpecialUrls) {
  const Url file = must_parse("file://localhost/C|/Users/x");
  EXPECT_EQ(file.href(), "file:///C:/Users/x");
  EXPECT_TRUE(file.has_host());
  EXPECT_EQ(file.host(), "");
  EXPECT_EQ(file.port_or_known_default(), std::nullopt);

  const Url no_host = must_parse("vemo:/settings//panel");
  EXPECT_FALSE(no_host.has_host());
  EXPECT_EQ(no_host.path(), "/settings//panel");

  // Without "/." the href would read back with "" as the host.
  const Url empty_first = must_parse("vemo:/.//panel");
  EXPECT_EQ(empty_first.href(), "vemo:/.//panel");
  EXPECT_EQ(empty_first.path(), "//panel");
}

TEST(Url, SameOriginIsSchemeHostAndPort) {
  constexpr const char* kServer = "http://127.0.0.1:38471/";
  struct Case {
    const char* other;
    bool same;
  };
  const Case cases[] = {
      {"http://127.0.0.1:38471/index.html?x#y", true},
      {"HTTP://127.0.0.1:38471", true},
      {"http://user:pw@127.0.0.1:38471/", true},  // credentials are not part of the origin
      {"http://2130706433:38471/", true},         // the same address in another IPv4 form
      {"http://localhost:38471/", false},         // names are never resolved
      {"http://127.0.0.1:38472/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:38471/", false},
      {"ws://127.0.0.1:38471/", false},
      {"http://[::1]:38471/", false},
  };
  const Url server = must_parse(kServer);
  for (const auto& c : cases) {
    const Url other = must_parse(c.other);
    EXPECT_EQ(same_origin(server, other), c.same) << c.other;
    EXPECT_EQ(same_origin(other, server), c.same) << c.other;
  }
  EXPECT_TRUE(same_origin(must_parse("https://a.test/"), must_parse("https://a.test:443/x")));
}

TEST(Url, OpaqueOriginsMatchNothing) {
  for (const char* input :
       {"about:blank", "about:srcdoc", "data:text/html,hi", "mailto:a@b.c", "file:///tmp/x",
        "vemo://app/index.html", "blob:http://127.0.0.1:38471/1234"}) {
    const Url u = must_parse(input);
    EXPECT_FALSE(same_origin(u, u)) << input;
    EXPECT_FALSE(same_origin(u, must_parse("http://127.0.0.1:38471/"))) << input;
  }
}

TEST(Url, FailureTexts) {
  struct Case {
    std::string input;
    const char* error;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"127.0.0.1:8080/x", "relative URL without a base"},  // a scheme starts with a letter
      {"example.com/path", "relative URL without a base"},
      {"/index.html", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://?q", "empty host"},
      {"https:///", "empty host"},
      {"http://user:pw@/", "empty host"},
      {"http://:8080/", "empty host"},
      {"vemo://:1/", "empty host"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:99999999999999999999/", "invalid port number"},
      {"http://h:80a/", "invalid port number"},
      {"http://127.0.0.256/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://1.2.3.09/", "invalid IPv4 address"},
      {"http://example.1..2/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"http://[::1.2.3.4.5]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},  // forbidden after percent-decoding too
      {"vemo://a<b/", "invalid domain character"},    // opaque host
      {"https://\xE2\x98\x83%00.com/", "invalid domain character"},
      {"https://\xEF\xBC\x9C.com/", "invalid domain character"},  // fullwidth '<' maps to '<'
      {"https://\xEF\xBF\xBD/", "invalid international domain name"},
      {"https://xn--a.\xC3\x9F/", "invalid international domain name"},
      {"https://%C2%AD/", "invalid international domain name"},  // maps to nothing
  };
  for (const auto& c : cases) {
    const auto u = parse(c.input);
    ASSERT_FALSE(u.has_value()) << c.input << " parsed as " << u->href();
    EXPECT_EQ(u.error(), c.error) << c.input;
  }
}

TEST(Url, RejectsInputOver4GiBWithoutReadingIt) {
  const size_t size = size_t{UINT32_MAX} + 1;
  // Reserved, never touched: the check must come before any byte is read.
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto u = parse(std::string_view(static_cast<const char*>(p), size));
  munmap(p, size);
  ASSERT_FALSE(u.has_value());
  EXPECT_EQ(u.error(), "URLs more than 4 GB are not supported");
}

TEST(Url, InternationalHosts) {
  struct Case {
    const char* input;
    const char* host;
  };
  const Case cases[] = {
      {"https://B\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example"},
      {"https://fa\xC3\x9F.de/", "xn--fa-hia.de"},   // non-transitional: ß kept
      {"https://\xE2\x98\x83.net/", "xn--n3h.net"},  // symbols pass, as in UTS #46
      {"https://%E2%98%83.net/", "xn--n3h.net"},     // decoded before IDNA
      {"https://xn--N3H.NET/", "xn--n3h.net"},       // ASCII: lowercased only
      {"https://a\xE3\x80\x82"
       "b\xEF\xBC\x8E"
       "c/",
       "a.b.c"},                                 // ideographic and fullwidth dots
      {"https://-x-.\xC3\x9F/", "-x-.xn--zca"},  // hyphens allowed in ASCII labels
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).host(), c.host) << c.input;
}

}  // namespace
