#pragma once

// WHATWG URL Standard parsing of absolute URLs (there is no base URL anywhere in the shell: every
// URL it handles arrives complete, from the command line, the page or the background server).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vemo::url {

class Url;

// Failures carry one of a few fixed texts (see url_error.h) so callers can show them as they are.
std::expected<Url, std::string> parse(std::string_view input);

// Tuple-origin comparison. URLs of a scheme that is not special, and file: URLs, have an opaque
// origin, which is never the same as any other.
bool same_origin(const Url& a, const Url& b);

class Url {
 public:
  // The serialised URL. Always ASCII, and parsing it again gives the same URL.
  const std::string& href() const { return href_; }

  std::string_view scheme() const { return view(0, scheme_end_); }
  std::string_view username() const { return view(username_begin_, username_end_); }
  std::string_view password() const;
  // Serialised host: a domain, "[v6]", dotted IPv4, an opaque host, or empty when there is none.
  std::string_view host() const { return view(host_begin_, host_end_); }
  // file: URLs and "scheme://" URLs have an empty host; "scheme:x" URLs have none at all.
  bool has_host() const { return has_host_; }
  // Absent when the URL has no port or the scheme's default one.
  std::optional<uint16_t> port() const { return port_; }
  std::optional<uint16_t> port_or_known_default() const;
  std::string_view path() const { return view(path_begin_, path_end_); }
  bool has_opaque_path() const { return opaque_path_; }
  // Without the leading '?' / '#'; absent when the URL has none (an empty one is present).
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  bool special() const { return special_; }

 private:
  friend class Builder;
  std::string_view view(uint32_t b, uint32_t e) const {
    return std::string_view(href_).substr(b, e - b);
  }

  std::string href_;
  // Offsets into href_. A missing query or fragment has its begin at npos; path_end_ is where the
  // query or fragment (or the href) starts.
  uint32_t scheme_end_ = 0;
  uint32_t username_begin_ = 0;
  uint32_t username_end_ = 0;
  uint32_t host_begin_ = 0;
  uint32_t host_end_ = 0;
  uint32_t path_begin_ = 0;
  uint32_t path_end_ = 0;
  uint32_t query_begin_ = kNone;
  uint32_t fragment_begin_ = kNone;
  std::optional<uint16_t> port_;
  bool has_host_ = false;
  bool special_ = false;
  bool opaque_path_ = false;

  static constexpr uint32_t kNone = UINT32_MAX;
};

}  // namespace vemo::url
