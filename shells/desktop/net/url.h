// URLs as the online link uses them: the service's base URL, the gateway's WebSocket URL, and
// the credential store's key. The parser is lenient in the ways people write URLs and strict
// where a number could overflow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

struct Url {
  std::string scheme;     // lowercased: "ws", "wss", "http" or "https" after a successful parse
  std::string host;       // as written (case kept), without user information or IPv6 brackets
  std::string path;       // from the first "/" or "?" after the host, up to any "#"; at least "/"
  std::int32_t port = 0;  // as written, or the scheme's default (443 or 80)
  std::uint8_t explicitPort = 0;  // 1 when the URL named a port of 1 or more
};

// Fills `url` (cleared first) and tells whether it is usable: a ws, wss, http or https URL
// with a host: a name or address without brackets or colons, or an IPv6 address in brackets
// (then nothing but a ":port" may follow them). A port above 65535 makes it unusable; a port that
// is empty, not a number, 0 or negative gives the scheme's default. User information before an "@"
// is dropped.
bool parseUrl(std::string_view text, Url& url);

// The URL again from its parts: the scheme, the host (an IPv6 host in brackets), ":port" only
// when the URL named one, and the path. Never carries user information.
std::string joinUrl(const Url& url);

// True for a literal address of this computer's loopback: 127.0.0.0/8 written as four decimal
// parts, or ::1. Names such as "localhost" do not count.
bool isLoopbackLiteral(std::string_view host);

}  // namespace net
