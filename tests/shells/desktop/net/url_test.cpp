// The URL parser on the forms people write, the URL rebuilt for the transport, and which hosts
// count as this computer's loopback.
#include "shells/desktop/net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows expect a scheme in any case to come back lowercased, a fragment to be dropped while the
// query stays, and user information up to the last '@' to be skipped. A port that reads as no
// positive number (empty, 0, letters, negative, or a negative too long for any integer) gives the
// scheme's default with explicitPort 0. A port past 65535 fails the whole parse.
TEST(ParseUrl, splits_each_url_as_the_table_says) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme, host, path;
    int port;
    int explicitPort;
  };
  // Traced rows: ":8443x" reads its digits and ignores the rest, giving 8443 with explicitPort 1;
  // ":+8443" accepts the sign; thirty digits of leading zeros before 80 still give 80. Thirty
  // digits of a large value fail, as ":65536" does. A bracketed host that is empty, not an
  // address, followed by junk, doubled, or carrying a zone fails. So do stray brackets or a second
  // ':' in a plain host.
  const Case cases[] = {
      {"HTTPS://ExampleHost:8443/a?b#c", true, "https", "ExampleHost", "/a?b", 8443, 1},
      {"https://h:8443x/", true, "https", "h", "/", 8443, 1},
      {"https://h:+8443/", true, "https", "h", "/", 8443, 1},
      {"https://h:0/", true, "https", "h", "/", 443, 0},
      {"https://h:/", true, "https", "h", "/", 443, 0},
      {"https://h:ab/", true, "https", "h", "/", 443, 0},
      {"https://h:-5/", true, "https", "h", "/", 443, 0},
      {"http://h:-99999999999999999999999/", true, "http", "h", "/", 80, 0},
      {"ws://h:65535/gw", true, "ws", "h", "/gw", 65535, 1},
      {"ws://h:65536/gw", false, "ws", "h", "", 0, 0},
      {"ws://h:000000000000000000000000000080/", true, "ws", "h", "/", 80, 1},
      {"ws://h:123456789012345678901234567890/", false, "ws", "h", "", 0, 0},
      {"https://user:pw@host/x", true, "https", "host", "/x", 443, 0},
      {"https://a@b@host:9/x", true, "https", "host", "/x", 9, 1},
      {"https://[::1]:8443/x", true, "https", "::1", "/x", 8443, 1},
      {"https://[::1]/x", true, "https", "::1", "/x", 443, 0},
      {"https://[::1", false, "https", "", "", 0, 0},
      {"https://host", true, "https", "host", "/", 443, 0},
      {"https://host?q=1", true, "https", "host", "/?q=1", 443, 0},
      {"https://host#top", true, "https", "host", "/", 443, 0},
      {"wss://host/", true, "wss", "host", "/", 443, 0},
      {"ftp://host/", false, "ftp", "host", "/", 80, 0},
      {"host/path", false, "", "", "", 0, 0},
      {"https:///path", false, "https", "", "/path", 443, 0},
      {"https://:8443/", false, "https", "", "/", 8443, 1},
      {"ws://]::", false, "ws", "", "", 0, 0},
      {"ws://a]b/", false, "ws", "", "", 0, 0},
      {"ws://a[b:80/", false, "ws", "", "", 0, 0},
      {"ws://a:b:80/", false, "ws", "", "", 0, 0},
      {"ws://[]/", false, "ws", "", "", 0, 0},
      {"ws://[host]/", false, "ws", "", "", 0, 0},
      {"ws://[::1]x/", false, "ws", "", "", 0, 0},
      {"ws://[::1]]:80/", false, "ws", "", "", 0, 0},
      {"ws://[fe80::1%eth0]/", false, "ws", "", "", 0, 0},
      {"ws://[2001:db8::7]:9/", true, "ws", "2001:db8::7", "/", 9, 1},
  };
  // Each row parses into a fresh Url, so nothing from an earlier row can satisfy a later check.
  for (const Case& c : cases) {
    net::Url url;
    const bool ok = net::parseUrl(c.text, url);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The field columns of a failing row are not checked; they only record what the parser had
    // seen before it refused.
    if (!ok || !c.ok) continue;  // after a failure the fields are not used
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.explicitPort, c.explicitPort) << c.text;
    // Whatever parses, joined again, parses to the same parts.
    net::Url again;
    // The round trip compares host, port and path only. The scheme is lowercased on the first
    // parse anyway, and explicitPort is not checked on the second parse.
    ASSERT_TRUE(net::parseUrl(net::joinUrl(url), again)) << c.text;
    EXPECT_EQ(again.host, url.host) << c.text;
    EXPECT_EQ(again.port, url.port) << c.text;
    EXPECT_EQ(again.path, url.path) << c.text;
  }
}

TEST(ParseUrl, clears_what_an_earlier_parse_left) {
  net::Url url;
  ASSERT_TRUE(net::parseUrl("https://a:9/x", url));
  // No port and no path here, so 80 and "/" can only come from defaults written on this call.
  ASSERT_TRUE(net::parseUrl("http://b", url));
  EXPECT_EQ(url.port, 80);
  EXPECT_EQ(url.explicitPort, 0);
  EXPECT_EQ(url.path, "/");
}

// The joined form keeps the host's case and any port written in the text, even the default one
// (":80"). It puts brackets back round an IPv6 host, writes "/" for an empty path, and drops user
// information and the fragment.
TEST(JoinUrl, rebuilds_the_url_without_user_information) {
  struct Case {
    std::string text, joined;
  };
  const Case cases[] = {
      {"HTTPS://user:pw@Host:8443/a?b#c", "https://Host:8443/a?b"},
      {"http://h", "http://h/"},
      {"http://h:80/x", "http://h:80/x"},
      {"https://[::1]:9/x", "https://[::1]:9/x"},
      {"https://[::1]/", "https://[::1]/"},
  };
  for (const Case& c : cases) {
    net::Url url;
    ASSERT_TRUE(net::parseUrl(c.text, url)) << c.text;
    EXPECT_EQ(net::joinUrl(url), c.joined) << c.text;
  }
}

// Only written numeric forms count: any dotted 127.a.b.c with four parts, or the IPv6 loopback in
// short or full form. A name, a three-part short form, a longer name that starts with a loopback
// address, and the empty string do not. The last row is built with its length so the NUL stays
// inside the string: the whole string is judged, not just the part before the NUL.
TEST(LoopbackLiteral, is_only_a_written_loopback_address) {
  struct Case {
    std::string host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"::1", true},
      {"localhost", false},
      {"128.0.0.1", false},
      {"126.0.0.1", false},
      {"::2", false},
      {"127.1", false},
      {"0:0:0:0:0:0:0:1", true},
      {"127.0.0.1.example", false},
      {"", false},
      {std::string("127.0.0.1\0.evil", 15), false},
  };
  for (const Case& c : cases) EXPECT_EQ(net::isLoopbackLiteral(c.host), c.loopback) << c.host;
}

}  // namespace
