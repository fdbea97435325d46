// The URL parser, the URL rebuilt for the transport, and the loopback test that decides where
// a credential may travel without TLS.
#include "shells/desktop/net/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace net {
namespace {

// Ports past this are refused; reading stops growing the number here, so no run of digits
// can overflow it.
constexpr std::int64_t kMaxPort = 65535;

// Digits after optional blanks and a sign, up to the first other byte, as C's atoi reads
// them, but saturating just past the largest port instead of overflowing.
std::int64_t readPort(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMaxPort) value = kMaxPort + 1;
  }
  return negative ? -value : value;
}

}  // namespace

bool parseUrl(std::string_view text, Url& url) {
  url = Url{};
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return false;
  for (const char c : text.substr(0, separator)) {
    url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }

  const std::string_view rest = text.substr(separator + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  if (authorityEnd != std::string_view::npos) url.path = rest.substr(authorityEnd);
  if (url.path.empty() || url.path[0] != '/') url.path.insert(0, "/");
  const std::size_t fragment = url.path.find('#');
  if (fragment != std::string::npos) url.path.resize(fragment);

  // Brackets hold a well-formed IPv6 literal and nothing else, and a host outside them holds
  // no bracket or colon, so that the URL joined again from its parts parses to the same.
  std::int64_t port = 0;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    url.host = authority.substr(1, close - 1);
    in6_addr v6{};
    if (url.host.find('\0') != std::string::npos ||
        inet_pton(AF_INET6, url.host.c_str(), &v6) != 1) {
      return false;
    }
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = readPort(authority.substr(close + 2));
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      url.host = authority.substr(0, colon);
      port = readPort(authority.substr(colon + 1));
    } else {
      url.host = authority;
    }
    if (url.host.find_first_of("[]:") != std::string::npos) return false;
  }
  if (port > kMaxPort) return false;
  if (port < 1) {
    url.port = (url.scheme == "wss" || url.scheme == "https") ? 443 : 80;
  } else {
    url.port = static_cast<std::int32_t>(port);
    url.explicitPort = 1;
  }
  return !url.host.empty() && (url.scheme == "ws" || url.scheme == "wss" || url.scheme == "http" ||
                               url.scheme == "https");
}

std::string joinUrl(const Url& url) {
  std::string out = url.scheme + "://";
  if (url.host.find(':') != std::string::npos) {
    out += '[' + url.host + ']';
  } else {
    out += url.host;
  }
  if (url.explicitPort) out += ':' + std::to_string(url.port);
  return out + url.path;
}

bool isLoopbackLiteral(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return false;
  const std::string name(host);
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 &&
         std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

}  // namespace net
