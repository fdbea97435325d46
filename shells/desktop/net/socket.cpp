// WebSockets on Boost.Beast: a socket's stream lives on its own I/O context, run by one thread
// that does every operation on it, so a shut from another thread only posts the closing of the
// TCP socket there and a closed descriptor is never used again.
#include "shells/desktop/net/socket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/url.h"

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr char kUserAgent[] = "Zoket-desktop";
// Each step of opening (resolving, connecting, the TLS handshake, the upgrade) gets this long.
constexpr auto kStepTime = std::chrono::seconds(20);

std::mutex liveLock;
std::set<Socket*> live;  // every socket that exists, opening ones included

bool sameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

// As HTTP refuses them: a header name is a run of visible bytes without a colon, and a value
// holds no line break or zero byte, so that no text can add lines to the upgrade.
bool sendable(const Header& h) {
  if (h.name.empty()) return false;
  for (const char c : h.name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 || c == ':') return false;
  }
  return h.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool isAddress(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

struct Socket::Io {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  Socket& owner;
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
  tcp::resolver resolver{context};
  asio::steady_timer deadline{context};
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<Plain> plain;
  std::unique_ptr<Secure> secure;
  std::thread thread;

  // Opening: filled on the I/O thread, read by the opener once `opened` is set.
  Url url;
  std::vector<Header> headers;
  std::uint64_t maxMessage = 0;
  bool timedOut = false;
  bool opened = false;
  std::string error;
  std::int32_t status = 0;
  websocket::response_type answer;

  // Sending and reading, I/O thread only.
  bool writing = false;
  std::vector<std::uint8_t> current;  // the frame being written
  beast::flat_buffer buffer;

  explicit Io(Socket& socket) : owner(socket) {}

  template <typename Fn>
  void withStream(Fn fn) {
    if (secure) {
      fn(*secure);
    } else {
      fn(*plain);
    }
  }

  tcp::socket& tcpSocket() {
    return secure ? beast::get_lowest_layer(*secure).socket()
                  : beast::get_lowest_layer(*plain).socket();
  }

  bool isStopped() {
    std::lock_guard<std::mutex> hold(owner.lock);
    return owner.stopped != 0;
  }

  // Opening ------------------------------------------------------------------------------

  void step() {
    timedOut = false;
    deadline.expires_after(kStepTime);
    deadline.async_wait([this](boost::system::error_code ec) {
      if (ec) return;  // cancelled: the step ended in time
      timedOut = true;
      closeTcp(false);
    });
  }

  void fail(const boost::system::error_code& ec) {
    deadline.cancel();
    const std::string& host = url.host;
    if (timedOut) {
      error = "no answer from " + host;
    } else if (secure && SSL_get_verify_result(secure->next_layer().native_handle()) != X509_V_OK) {
      error = "the certificate of " + host + " can't be trusted";
    } else if (answer.result_int() == 101) {
      status = 101;
      error = "not a WebSocket";
    } else if (ec == websocket::error::upgrade_declined && answer.result_int() != 0) {
      status = static_cast<std::int32_t>(answer.result_int());
      error = "the gateway said " + std::to_string(status);
    } else {
      error = "can't reach " + host + " (" + std::to_string(ec.value()) + ")";
    }
    finishOpening();
  }

  void finishOpening() {
    {
      std::lock_guard<std::mutex> hold(owner.lock);
      opened = true;
    }
    owner.wake.notify_all();
  }

  void begin() {
    if (isStopped()) return fail(asio::error::operation_aborted);
    step();
    resolver.async_resolve(url.host, std::to_string(url.port),
                           [this](boost::system::error_code ec, tcp::resolver::results_type found) {
                             if (ec || isStopped())
                               return fail(ec ? ec : asio::error::operation_aborted);
                             connect(found);
                           });
  }

  void connect(const tcp::resolver::results_type& found) {
    step();
    asio::async_connect(
        tcpSocket(), found, [this](boost::system::error_code ec, const tcp::endpoint&) {
          if (ec || isStopped()) return fail(ec ? ec : asio::error::operation_aborted);
          boost::system::error_code ignored;
          tcpSocket().set_option(tcp::no_delay(true), ignored);  // records are small and wanted now
          if (secure) return handshakeTls();
          upgrade();
        });
  }

  void handshakeTls() {
    SSL* ssl = secure->next_layer().native_handle();
    // The peer must prove it is the host named: an address against the certificate's
    // addresses, a name against its names (and only a name goes in the server name).
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool address = isAddress(url.host);
    const int named = address ? X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str())
                              : X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
    if (named != 1) return fail(asio::error::invalid_argument);
    if (!address) SSL_set_tlsext_host_name(ssl, url.host.c_str());
    step();
    secure->next_layer().async_handshake(asio::ssl::stream_base::client,
                                         [this](boost::system::error_code ec) {
                                           if (ec || isStopped()) {
                                             return fail(ec ? ec : asio::error::operation_aborted);
                                           }
                                           upgrade();
                                         });
  }

  void upgrade() {
    // The Host line names the port only when the URL did; an IPv6 address goes in brackets.
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.explicitPort != 0) host += ":" + std::to_string(url.port);
    step();
    answer.result(0u);  // so that an answer's status is told from none
    withStream([&](auto& ws) {
      ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                    websocket::stream_base::none(), false});
      ws.set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, kUserAgent);
        for (const Header& h : headers) request.insert(h.name, h.value);
      }));
      ws.async_handshake(answer, host, url.path, [this](boost::system::error_code ec) {
        if (ec || isStopped()) return fail(ec ? ec : asio::error::operation_aborted);
        deadline.cancel();
        withStream([&](auto& stream) {
          stream.binary(true);
          stream.auto_fragment(false);
          stream.read_message_max(maxMessage);
          stream.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) arrive(kPong, {});
          });
        });
        status = 101;
        finishOpening();
        read();
      });
    });
  }

  // Reading ------------------------------------------------------------------------------

  void arrive(std::int32_t code, std::vector<std::uint8_t> bytes) {
    {
      std::lock_guard<std::mutex> hold(owner.lock);
      if (code == kClosed) owner.ended = 1;
      owner.arrivals.push_back(Arrival{code, std::move(bytes)});
    }
    owner.wake.notify_all();
  }

  // The next message is read only once the previous one was taken, so at most one waits.
  void read() {
    buffer.clear();
    withStream([&](auto& ws) {
      ws.async_read(buffer, [this, &ws](boost::system::error_code ec, std::size_t) {
        if (ec) return arrive(kClosed, {});
        const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
        std::vector<std::uint8_t> bytes(data, data + buffer.size());
        buffer.clear();
        arrive(ws.got_text() ? kText : kBinary, std::move(bytes));
      });
    });
  }

  // Writing ------------------------------------------------------------------------------

  // Sends the oldest queued frame when none is being sent.
  void pump() {
    if (writing) return;
    Kind kind = Kind::Binary;
    {
      std::lock_guard<std::mutex> hold(owner.lock);
      if (owner.stopped != 0 || owner.outgoing.empty()) return;
      kind = owner.outgoing.front().first;
      current = std::move(owner.outgoing.front().second);
      owner.outgoing.pop_front();
    }
    writing = true;
    sendNow(kind);
  }

  // Starts writing `current` as one frame.
  void sendNow(Kind kind) {
    const auto done = [this](boost::system::error_code ec, std::size_t = 0) {
      writing = false;
      if (!ec) return pump();
      // A failed send stops the socket: nothing queued after it could arrive in order.
      {
        std::lock_guard<std::mutex> hold(owner.lock);
        owner.stopped = 1;
        owner.outgoing.clear();
      }
      owner.wake.notify_all();
      closeTcp(true);
    };
    withStream([&](auto& ws) {
      if (kind == Kind::Ping) {
        ws.async_ping({}, [done](boost::system::error_code ec) { done(ec); });
      } else {
        ws.async_write(asio::buffer(current), done);
      }
    });
  }

  // Ends the connection: every operation on it completes, aborted. With `last`, the I/O
  // thread then ends once they have.
  void closeTcp(bool last) {
    deadline.cancel();
    resolver.cancel();
    boost::system::error_code ignored;
    tcpSocket().close(ignored);
    if (last) work.reset();
  }
};

Socket::Socket() : io(std::make_unique<Io>(*this)) {}

std::shared_ptr<Socket> Socket::open(const std::string& url, const std::vector<Header>& headers,
                                     std::uint64_t maxMessage, std::string& error,
                                     std::int32_t& status) {
  status = 0;
  error.clear();
  Url u;
  if (!parseUrl(url, u) || (u.scheme != "ws" && u.scheme != "wss") ||
      url.find('\0') != std::string::npos) {
    error = "not a WebSocket URL: " + url;
    return nullptr;
  }
  for (const Header& h : headers) {
    if (!sendable(h)) {
      error = "can't send a header named " + h.name + " to " + u.host;
      return nullptr;
    }
    // A ticket is a credential: over plain ws it may only go to this computer.
    if (u.scheme == "ws" && sameName(h.name, "Authorization") && !isLoopbackLiteral(u.host)) {
      error = "won't send a credential in the clear to " + u.host;
      return nullptr;
    }
  }

  std::shared_ptr<Socket> socket(new Socket());
  Io& io = *socket->io;
  io.url = u;
  io.headers = headers;
  io.maxMessage = maxMessage;
  if (u.scheme == "wss") {
    io.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    io.tls->set_verify_mode(asio::ssl::verify_peer);
    const std::string trust = trustedCertificates();
    boost::system::error_code ec;
    if (trust.empty()) {
      io.tls->set_default_verify_paths(ec);
    } else {
      io.tls->load_verify_file(trust, ec);
    }
    io.secure = std::make_unique<Io::Secure>(io.context, *io.tls);
  } else {
    io.plain = std::make_unique<Io::Plain>(io.context);
  }

  {
    std::lock_guard<std::mutex> hold(liveLock);
    live.insert(socket.get());
  }
  try {
    io.thread = std::thread([&context = io.context] { context.run(); });
  } catch (const std::system_error&) {
    error = "no thread for a connection to " + u.host;
    return nullptr;
  }
  asio::post(io.context, [&io] { io.begin(); });
  if (closing()) socket->shut();  // `stop` may have run before this socket was listed

  {
    std::unique_lock<std::mutex> hold(socket->lock);
    socket->wake.wait(hold, [&] { return io.opened; });
  }
  status = io.status;
  if (!io.error.empty()) {
    error = io.error;
    return nullptr;  // its destruction ends the I/O thread
  }
  return socket;
}

Socket::~Socket() {
  {
    std::lock_guard<std::mutex> hold(liveLock);
    live.erase(this);
  }
  finish();
  if (io->thread.joinable()) io->thread.join();
  // `io` goes now, the stream after the thread that used it.
}

void Socket::send(const void* data, std::size_t size) {
  queue(Kind::Binary, data, size);
}

void Socket::queue(Kind kind, const void* data, std::size_t size) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (stopped != 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    outgoing.emplace_back(kind, std::vector<std::uint8_t>(bytes, bytes + size));
  }
  asio::post(io->context, [this] { io->pump(); });
}

void Socket::close() {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (stopped != 0) return;
  }
  shut();
}

void Socket::finish() {
  close();
  if (io->thread.joinable() && io->thread.get_id() != std::this_thread::get_id()) {
    io->thread.join();
  }
}

bool Socket::ping() {
  queue(Kind::Ping, nullptr, 0);
  return true;
}

std::int32_t Socket::receive(std::vector<std::uint8_t>& out) {
  out.clear();
  std::unique_lock<std::mutex> hold(lock);
  wake.wait(hold, [this] { return stopped != 0 || !arrivals.empty(); });
  if (stopped != 0 || arrivals.front().code == kClosed) return kClosed;
  Arrival next = std::move(arrivals.front());
  arrivals.pop_front();
  hold.unlock();
  out = std::move(next.bytes);
  if (next.code != kPong) asio::post(io->context, [this] { io->read(); });
  return next.code;
}

void Socket::shut() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopped = 1;
    outgoing.clear();
  }
  wake.notify_all();
  asio::post(io->context, [this] { io->closeTcp(true); });
}

void shutSockets() {
  std::lock_guard<std::mutex> hold(liveLock);
  for (Socket* socket : live) socket->shut();
}

}  // namespace net
