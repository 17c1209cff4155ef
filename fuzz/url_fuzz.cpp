// Parses arbitrary bytes as a URL. Whatever parses must serialise to an ASCII href that parses back
// to the same URL, and the accessors must be slices of that href that put it back together.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

// Prints the input with a precision taken from its length, because fuzz bytes may hold NULs and
// have no terminator; the href is a std::string and is printed as a C string. The abort is what
// the fuzzer records as a fault.
[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href) {
  std::fprintf(stderr, "url_fuzz: %s\n  input: %.*s\n  href:  %s\n", what,
               static_cast<int>(input.size()), input.data(), href.c_str());
  std::abort();
}

std::string reassemble(const vemo::url::Url& u) {
  std::string s(u.scheme());
  s += ':';
  if (u.has_host()) {
    s += "//";
    // User information is written only when the user name or the password is non-empty, and the
    // ':' only with a password, so "u@" and "u:p@" both come out.
    if (!u.username().empty() || !u.password().empty()) {
      s += u.username();
      if (!u.password().empty()) (s += ':') += u.password();
      s += '@';
    }
    s += u.host();
    if (u.port()) s += ':' + std::to_string(*u.port());
  } else if (!u.has_opaque_path() && u.path().starts_with("//")) {
    s += "/.";
  }
  s += u.path();
  // The query and fragment are optionals, so a present but empty query still adds "?", and an
  // absent one adds nothing.
  if (const auto q = u.query()) (s += '?') += *q;
  if (const auto f = u.fragment()) (s += '#') += *f;
  return s;
}

// Also compares has_host and has_opaque_path, because two URLs can have equal strings and still
// differ in these flags.
bool same_components(const vemo::url::Url& a, const vemo::url::Url& b) {
  return a.scheme() == b.scheme() && a.username() == b.username() && a.password() == b.password() &&
         a.host() == b.host() && a.has_host() == b.has_host() && a.port() == b.port() &&
         a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment() &&
         a.has_opaque_path() == b.has_opaque_path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = vemo::url::parse(input);
  if (!url) return 0;
  const std::string& href = url->href();
  for (unsigned char c : href) {
    if (c < 0x20 || c > 0x7E) fail("href is not printable ASCII", input, href);
  }
  if (reassemble(*url) != href) fail("components do not make up the href", input, href);

  // The href must parse again, serialise to the same text and give the same components, which
  // makes the serialisation a fixed point.
  const auto again = vemo::url::parse(href);
  if (!again) fail(("href does not parse: " + again.error()).c_str(), input, href);
  if (again->href() != href) fail("href changes when parsed again", input, again->href());
  if (!same_components(*url, *again)) fail("components change when parsed again", input, href);
  return 0;
}
