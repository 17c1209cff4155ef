// The URL Standard's basic URL parser for input without a base URL and without a state override.
//
// Rather than stepping one code point at a time through the Standard's states, each state here
// finds where its part of the input ends and handles that span at once, writing straight into the
// href. The order of checks and the outcome (href or failure) are the Standard's; the conformance
// test holds the two together.

#include "base/url.h"
#include "base/url_error.h"
#include "base/url_host.h"
#include "base/url_percent.h"
#include "base/url_scheme.h"
#include "base/utf8.h"

namespace vemo::url {

using detail::EncodeSet;

namespace {

bool is_scheme_char(char c) {
  return detail::is_ascii_alpha(c) || detail::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool equals_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_single_dot_segment(std::string_view s) {
  return s.size() <= 3 && equals_dot(s);
}

bool is_double_dot_segment(std::string_view s) {
  // "..", ".%2e", "%2e." or "%2e%2e", in any case.
  for (size_t split : {size_t{1}, size_t{3}}) {
    if (split < s.size() && equals_dot(s.substr(0, split)) && equals_dot(s.substr(split))) {
      return true;
    }
  }
  return false;
}

}  // namespace

class Builder {
 public:
  std::expected<Url, std::string> run(std::string_view input);

 private:
  using Status = std::expected<void, std::string>;

  size_t size() const { return s_.size(); }
  uint32_t pos() const { return static_cast<uint32_t>(href_.size()); }
  bool is_slash(char c) const { return c == '/' || (info_.special && c == '\\'); }
  bool ends_authority(char c) const { return is_slash(c) || c == '?' || c == '#'; }
  size_t authority_end(size_t p) const {
    while (p < size() && !ends_authority(s_[p])) ++p;
    return p;
  }

  void preprocess(std::string_view input);
  Status parse_authority(size_t p, size_t* end);
  Status parse_port(std::string_view digits);
  Status parse_file(size_t p);
  void no_authority();
  void parse_path_start(size_t p);
  void parse_path(size_t p);
  void parse_opaque_path(size_t p);
  void parse_query(size_t p);
  void parse_fragment(size_t p);
  void end_path();
  void shorten_path();
  void finish();

  std::string cleaned_;  // the input after stripping, when that needed a copy
  std::string_view s_;
  detail::SchemeInfo info_;
  Url url_;
  std::string& href_ = url_.href_;
  bool path_ended_ = false;
};

void Builder::preprocess(std::string_view input) {
  size_t b = 0;
  size_t e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  s_ = input.substr(b, e - b);

  // One comparison per byte finds the usual input, printable ASCII, that needs nothing more.
  bool unusual = false;
  for (unsigned char c : s_) unusual |= static_cast<unsigned char>(c - 0x21) >= 0x5E;
  if (!unusual) return;
  bool tab_or_newline = false;
  bool non_ascii = false;
  for (unsigned char c : s_) {
    tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
    non_ascii |= c >= 0x80;
  }
  if (tab_or_newline) {
    cleaned_.reserve(s_.size());
    for (char c : s_) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned_ += c;
    }
    s_ = cleaned_;
  }
  if (non_ascii && !base::is_valid_utf8(s_)) {
    cleaned_ = base::lossy_utf8(s_);
    s_ = cleaned_;
  }
}

std::expected<Url, std::string> Builder::run(std::string_view input) {
  if (input.size() > UINT32_MAX) return error::fail(error::kTooLong);
  preprocess(input);

  if (s_.empty() || !detail::is_ascii_alpha(s_[0])) return error::fail(error::kRelativeWithoutBase);
  size_t p = 1;
  while (p < size() && is_scheme_char(s_[p])) ++p;
  if (p == size() || s_[p] != ':') return error::fail(error::kRelativeWithoutBase);

  href_.reserve(size() + 2);
  href_.append(s_.substr(0, p));
  for (char& c : href_) c = detail::ascii_lower(c);
  url_.scheme_end_ = pos();
  href_ += ':';
  info_ = detail::scheme_info(url_.scheme());
  url_.special_ = info_.special;
  ++p;

  if (info_.file) {
    if (auto r = parse_file(p); !r) return std::unexpected(std::move(r.error()));
  } else if (info_.special) {
    // Any run of slashes and backslashes, even none ("http:host"), leads to the authority.
    while (p < size() && (s_[p] == '/' || s_[p] == '\\')) ++p;
    size_t end = 0;
    if (auto r = parse_authority(p, &end); !r) return std::unexpected(std::move(r.error()));
    parse_path_start(end);
  } else if (p + 1 < size() && s_[p] == '/' && s_[p + 1] == '/') {
    size_t end = 0;
    if (auto r = parse_authority(p + 2, &end); !r) return std::unexpected(std::move(r.error()));
    parse_path_start(end);
  } else if (p < size() && s_[p] == '/') {
    no_authority();
    url_.path_begin_ = pos();
    parse_path(p + 1);
  } else {
    no_authority();
    parse_opaque_path(p);
  }
  finish();
  if (href_.size() > UINT32_MAX) return error::fail(error::kTooLong);
  return std::move(url_);
}

void Builder::no_authority() {
  url_.username_begin_ = url_.username_end_ = url_.host_begin_ = url_.host_end_ = pos();
}

Builder::Status Builder::parse_authority(size_t p, size_t* end) {
  *end = authority_end(p);
  const std::string_view authority = s_.substr(p, *end - p);
  href_ += "//";
  url_.username_begin_ = pos();

  // Every '@' but the last belongs to the credentials (encoded as %40); the first ':' before the
  // last '@' separates the password, and later ones are part of it.
  std::string_view host_and_port = authority;
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    detail::percent_encode(href_, userinfo.substr(0, colon), EncodeSet::kUserinfo);
    url_.username_end_ = pos();
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      href_ += ':';
      detail::percent_encode(href_, userinfo.substr(colon + 1), EncodeSet::kUserinfo);
    }
    if (pos() != url_.username_begin_) href_ += '@';
    host_and_port = authority.substr(at + 1);
    if (host_and_port.empty()) return error::fail(error::kEmptyHost);
  } else {
    url_.username_end_ = pos();
  }

  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < host_and_port.size(); ++i) {
    const char c = host_and_port[i];
    if (c == '[') {
      in_brackets = true;
    } else if (c == ']') {
      in_brackets = false;
    } else if (c == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host = host_and_port.substr(0, colon);
  if (host.empty() && (colon != std::string_view::npos || info_.special)) {
    return error::fail(error::kEmptyHost);
  }
  url_.host_begin_ = pos();
  if (!host.empty()) {
    if (auto r = detail::parse_host(host, info_.special, href_); !r) return r;
  }
  url_.host_end_ = pos();
  url_.has_host_ = true;
  if (colon != std::string_view::npos) return parse_port(host_and_port.substr(colon + 1));
  return {};
}

Builder::Status Builder::parse_port(std::string_view digits) {
  if (digits.empty()) return {};
  for (char c : digits) {
    if (!detail::is_ascii_digit(c)) return error::fail(error::kInvalidPort);
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return error::fail(error::kInvalidPort);
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > 65535) return error::fail(error::kInvalidPort);
  if (info_.default_port == value) return {};
  url_.port_ = static_cast<uint16_t>(value);
  href_ += ':';
  href_.append(digits);
  return {};
}

Builder::Status Builder::parse_file(size_t p) {
  // file: URLs always have a host, the empty one unless "//host" names another.
  href_ += "//";
  url_.username_begin_ = url_.username_end_ = url_.host_begin_ = pos();
  url_.has_host_ = true;
  if (p + 1 < size() && is_slash(s_[p]) && is_slash(s_[p + 1])) {
    const size_t begin = p + 2;
    const size_t end = authority_end(begin);
    const std::string_view host = s_.substr(begin, end - begin);
    if (is_windows_drive_letter(host)) {
      // "file://C:/x" names a drive, not a host: C: starts the path.
      url_.host_end_ = url_.path_begin_ = pos();
      parse_path(begin);
      return {};
    }
    if (!host.empty()) {
      if (auto r = detail::parse_host(host, true, href_); !r) return r;
      if (url_.host() == "localhost") href_.resize(url_.host_begin_);
    }
    url_.host_end_ = pos();
    parse_path_start(end);
    return {};
  }
  url_.host_end_ = url_.path_begin_ = pos();
  parse_path(p < size() && is_slash(s_[p]) ? p + 1 : p);
  return {};
}

void Builder::parse_path_start(size_t p) {
  url_.path_begin_ = pos();
  if (info_.special) {
    parse_path(p < size() && is_slash(s_[p]) ? p + 1 : p);
  } else if (p < size()) {
    // After an authority only '/', '?' or '#' can follow.
    if (s_[p] == '?') {
      parse_query(p + 1);
    } else if (s_[p] == '#') {
      parse_fragment(p + 1);
    } else {
      parse_path(p + 1);
    }
  }
}

// p is where a segment starts; every segment is written as '/' and its encoded text.
void Builder::parse_path(size_t p) {
  while (true) {
    const uint32_t segment_begin = pos();
    href_ += '/';
    size_t t = p;
    while (t < size() && !ends_authority(s_[t])) ++t;
    detail::percent_encode(href_, s_.substr(p, t - p), EncodeSet::kPath);

    const bool slash = t < size() && is_slash(s_[t]);
    const std::string_view segment = std::string_view(href_).substr(segment_begin + 1);
    if (is_double_dot_segment(segment)) {
      href_.resize(segment_begin);
      shorten_path();
      if (!slash) href_ += '/';
    } else if (is_single_dot_segment(segment)) {
      href_.resize(segment_begin);
      if (!slash) href_ += '/';
    } else if (info_.file && segment_begin == url_.path_begin_ &&
               is_windows_drive_letter(segment)) {
      href_[segment_begin + 2] = ':';
    }

    if (t == size()) return;
    if (s_[t] == '?') return parse_query(t + 1);
    if (s_[t] == '#') return parse_fragment(t + 1);
    p = t + 1;
  }
}

void Builder::shorten_path() {
  const std::string_view path = std::string_view(href_).substr(url_.path_begin_);
  // A file: path that is only a drive letter keeps it: "file:///C:/.." stays at C:.
  if (info_.file && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1))) return;
  const size_t last = path.rfind('/');
  if (last != std::string_view::npos) href_.resize(url_.path_begin_ + last);
}

void Builder::parse_opaque_path(size_t p) {
  url_.opaque_path_ = true;
  url_.path_begin_ = pos();
  size_t t = p;
  for (; t < size() && s_[t] != '?' && s_[t] != '#'; ++t) {
    const auto c = static_cast<unsigned char>(s_[t]);
    if (c == ' ' && t + 1 < size() && (s_[t + 1] == '?' || s_[t + 1] == '#')) {
      // A space right before the query or fragment is escaped, so that removing those later
      // cannot leave a trailing space that the next parse would strip.
      href_ += "%20";
    } else if (detail::in_set(c, EncodeSet::kC0Control)) {
      detail::percent_encode_byte(href_, c);
    } else {
      href_ += static_cast<char>(c);
    }
  }
  if (t == size()) return;
  if (s_[t] == '?') return parse_query(t + 1);
  parse_fragment(t + 1);
}

void Builder::end_path() {
  if (path_ended_) return;
  url_.path_end_ = pos();
  path_ended_ = true;
}

void Builder::parse_query(size_t p) {
  end_path();
  url_.query_begin_ = pos();
  href_ += '?';
  const size_t hash = s_.find('#', p);
  const size_t end = hash == std::string_view::npos ? size() : hash;
  detail::percent_encode(href_, s_.substr(p, end - p),
                         info_.special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  if (hash != std::string_view::npos) parse_fragment(hash + 1);
}

void Builder::parse_fragment(size_t p) {
  end_path();
  url_.fragment_begin_ = pos();
  href_ += '#';
  detail::percent_encode(href_, s_.substr(p), EncodeSet::kFragment);
}

void Builder::finish() {
  end_path();
  // Without a host, a path starting with an empty segment would read back as "//host": the
  // Standard writes "/." in front, which is not part of the path.
  const std::string_view path = url_.path();
  if (!url_.has_host_ && !url_.opaque_path_ && path.size() >= 2 && path[0] == '/' &&
      path[1] == '/') {
    href_.insert(url_.path_begin_, "/.");
    url_.path_begin_ += 2;
    url_.path_end_ += 2;
    if (url_.query_begin_ != Url::kNone) url_.query_begin_ += 2;
    if (url_.fragment_begin_ != Url::kNone) url_.fragment_begin_ += 2;
  }
}

std::expected<Url, std::string> parse(std::string_view input) {
  return Builder().run(input);
}

}  // namespace vemo::url
