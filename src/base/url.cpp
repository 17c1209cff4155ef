#include "base/url.h"

#include "base/url_scheme.h"

namespace vemo::url {

std::string_view Url::password() const {
  // The href holds "user:pass@" or "user@" between the username and the host.
  if (username_end_ < host_begin_ && href_[username_end_] == ':') {
    return view(username_end_ + 1, host_begin_ - 1);
  }
  return {};
}

std::optional<uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return detail::scheme_info(scheme()).default_port;
}

std::optional<std::string> Url::query() const {
  if (query_begin_ == kNone) return std::nullopt;
  const uint32_t end =
      fragment_begin_ == kNone ? static_cast<uint32_t>(href_.size()) : fragment_begin_;
  return std::string(view(query_begin_ + 1, end));
}

std::optional<std::string> Url::fragment() const {
  if (fragment_begin_ == kNone) return std::nullopt;
  return std::string(view(fragment_begin_ + 1, static_cast<uint32_t>(href_.size())));
}

bool same_origin(const Url& a, const Url& b) {
  // Only http(s), ws(s) and ftp have tuple origins: file: is left opaque by the Standard.
  auto tuple_origin = [](const Url& u) { return u.special() && u.scheme() != "file"; };
  return tuple_origin(a) && tuple_origin(b) && a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port_or_known_default() == b.port_or_known_default();
}

}  // namespace vemo::url
