// HTTP requests on libcurl, one easy handle per request on its own worker thread. The request
// is built from the parsed URL's parts, so user information is never sent, and the transfer
// gives up when the layer stops, through curl's progress callback.
#include "shells/desktop/net/http.h"

#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/seams.h"
#include "shells/desktop/net/url.h"

namespace net {
namespace {

constexpr char kUserAgent[] = "Zoket-desktop";

std::mutex trustLock;
std::string trustFile;  // empty: the system's store

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool hasHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (sameName(h.name, name)) return true;
  }
  return false;
}

// A method or a header name is a run of visible bytes without a colon; a header value holds
// no line break or zero byte. Anything else could split a line into several on the wire.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 || c == ':') return false;
  }
  return true;
}

bool sendable(const Header& h) {
  return isToken(h.name) &&
         h.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// No proxy stands between this computer and itself.
bool isLoopbackHost(const std::string& host) {
  return isLoopbackLiteral(host) || sameName(host, "localhost");
}

tcp_info connectionInfo(curl_socket_t socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) info = tcp_info{};
  return info;
}

// Bytes a connection has received and had acknowledged, head and TLS records included.
std::uint64_t bytesMoved(curl_socket_t socket) {
  const tcp_info info = connectionInfo(socket);
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  bool headDone = false;  // the final answer's head has ended
  bool tooMuch = false;

  // The stall check counts every byte on the transfer's sockets: curl's own low-speed check
  // counts only body bytes, and so would end a head that arrives slowly but steadily as if
  // nothing came. The sockets are made and closed here so that a closed one is never read.
  std::vector<curl_socket_t> sockets;
  std::uint64_t closedBytes = 0;  // moved by sockets already closed
  double window = 1;              // seconds; at least 1 byte a second must move over each
  bool measuring = false;
  double markTime = 0;
  std::uint64_t markBytes = 0;
  bool stalled = false;

  std::uint64_t moved() const {
    std::uint64_t total = closedBytes;
    for (const curl_socket_t s : sockets) total += bytesMoved(s);
    return total;
  }
};

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  const curl_socket_t s =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s != CURL_SOCKET_BAD) t->sockets.push_back(s);
  return s;
}

int onCloseSocket(void* user, curl_socket_t s) {
  auto* t = static_cast<Transfer*>(user);
  t->closedBytes += bytesMoved(s);
  std::erase(t->sockets, s);
  return close(s);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (blank) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) t->headDone = true;  // an interim 1xx head is followed by another
  }
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > kMaxBody - t->body.size()) {
    t->tooMuch = true;
    return 0;  // anything but n ends the transfer
  }
  t->body.append(data, n);
  return n;
}

// Called at least about once a second: ends the transfer when the layer stops, or when less
// than a byte a second moved over a whole window once connected (the connect limit governs
// until then).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (closing()) return 1;
  auto* t = static_cast<Transfer*>(user);
  const double now = steadySeconds();
  if (!t->measuring) {
    curl_off_t connected = 0;  // microseconds until the request could be sent
    curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &connected);
    if (connected <= 0) return 0;
    t->measuring = true;
    t->markTime = now;
    t->markBytes = t->moved();
    return 0;
  }
  if (now - t->markTime < t->window) return 0;
  const std::uint64_t moved = t->moved();
  if (static_cast<double>(moved - t->markBytes) < now - t->markTime) {
    t->stalled = true;
    return 1;
  }
  t->markTime = now;
  t->markBytes = moved;
  return 0;
}

struct Job {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::function<void(Response)> done;
  std::int32_t timeoutSeconds = 0;
};

}  // namespace

std::string trustedCertificates() {
  std::lock_guard<std::mutex> hold(trustLock);
  return trustFile;
}

void trustOnly(const std::string& pemFile) {
  std::lock_guard<std::mutex> hold(trustLock);
  trustFile = pemFile;
}

Response fetch(const std::string& method, const std::string& url,
               const std::vector<Header>& headers, const std::string& body,
               std::int32_t timeoutSeconds) {
  Response r;
  r.sent = wallSeconds();

  Url u;
  if (!parseUrl(url, u) || (u.scheme != "http" && u.scheme != "https") ||
      url.find('\0') != std::string::npos) {
    r.error = "not a URL: " + url;
    return r;
  }
  const std::string& host = u.host;
  if (u.scheme == "http" && hasHeader(headers, "Authorization") && !isLoopbackLiteral(host)) {
    r.error = "won't send a credential in the clear to " + host;
    return r;
  }
  if (!isToken(method)) {
    r.error = "can't send a request named " + method + " to " + host;
    return r;
  }
  for (const Header& h : headers) {
    if (!sendable(h)) {
      r.error = "can't send a header named " + h.name + " to " + host;
      return r;
    }
  }

  // Made before the handle and so ended after it: curl closes its sockets through the
  // transfer, and may still hold the header lines, until the handle is cleaned up.
  Transfer transfer;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> lines(nullptr, curl_slist_free_all);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  bool built = curl != nullptr;
  const auto add = [&](const std::string& line) {
    curl_slist* longer = curl_slist_append(lines.get(), line.c_str());
    if (longer == nullptr) {
      built = false;
      return;
    }
    // The head of the list, usually the same node: let go before taking it back.
    static_cast<void>(lines.release());
    lines.reset(longer);
  };
  // In the caller's order. curl drops a header whose value is empty unless it is written
  // with a semicolon; a bare "Name:" removes curl's own header of that name.
  for (const Header& h : headers) add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  for (const char* own : {"Accept", "Expect", "Content-Type"}) {
    if (!hasHeader(headers, own)) add(std::string(own) + ":");
  }
  if (!built) {
    r.error = "HTTP wouldn't start";
    return r;
  }

  // At least a second, and 64 bits for the whole-exchange limit.
  const long t = timeoutSeconds < 1 ? 1L : static_cast<long>(timeoutSeconds);
  transfer.curl = curl.get();
  transfer.window = static_cast<double>(t);
  const std::string target = joinUrl(u);
  const std::string trust = trustedCertificates();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, t);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 4 * t);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!trust.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, trust.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (isLoopbackHost(host)) curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  if (!body.empty() || method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  if (transfer.tooMuch || code == CURLE_FILESIZE_EXCEEDED) {
    r.error = "too much from " + host;
    return r;
  }
  if (code == CURLE_OK || transfer.headDone) {
    // A failure after the head only ends the body there.
    r.status = static_cast<std::int32_t>(status);
    r.body = std::move(transfer.body);
    r.received = wallSeconds();
    return r;
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    r.error = "the certificate of " + host + " can't be trusted";
  } else if (code == CURLE_OPERATION_TIMEDOUT || transfer.stalled) {
    r.error = "no answer from " + host;
  } else {
    r.error = "can't reach " + host + " (" + std::to_string(static_cast<int>(code)) + ")";
  }
  return r;
}

void request(const std::string& method, const std::string& url, const std::vector<Header>& headers,
             const std::string& body, std::function<void(Response)> done,
             std::int32_t timeoutSeconds) {
  auto job =
      std::make_shared<Job>(Job{method, url, headers, body, std::move(done), timeoutSeconds});
  const bool started = spawn([job] {
    Response r = fetch(job->method, job->url, job->headers, job->body, job->timeoutSeconds);
    toMain([done = std::move(job->done), r = std::move(r)]() mutable {
      if (done) done(std::move(r));
    });
  });
  if (started) return;

  Response r;
  r.sent = wallSeconds();
  Url u;
  r.error = "no thread for a request to " + (parseUrl(url, u) ? u.host : url);
  toMain([done = std::move(job->done), r = std::move(r)]() mutable {
    if (done) done(std::move(r));
  });
}

}  // namespace net
