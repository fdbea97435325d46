// One asynchronous HTTP request for the service's API (pairing, token, account, ticket and
// browse calls): a worker thread does the whole exchange on libcurl and hands the response to
// the main thread through the main-thread queue. The pairing and the gateway link call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net {

// Sent as one line: the name, ": " and the value.
struct Header {
  std::string name;
  std::string value;
};

struct Response {
  std::int32_t status = 0;  // the HTTP status; 0 when no answer came
  std::string body;         // the whole body as bytes
  std::string error;        // why no answer came; empty when one came
  double sent = 0;          // `wallSeconds()` when the request began
  double received = 0;      // `wallSeconds()` when the body had been read; 0 without an answer
};

// The largest body taken; a larger announced length, or more bytes, ends the exchange with
// status 0, an empty body and "too much from " + host.
constexpr std::size_t kMaxBody = 1048576;

// Returns at once; `done` runs later on the main thread, inside `poll`, exactly once, unless
// the layer stops first (then never). Everything is copied. With no thread to run it, `done`
// gets status 0 and "no thread for a request to " + host. Main thread.
void request(const std::string& method, const std::string& url, const std::vector<Header>& headers,
             const std::string& body, std::function<void(Response)> done,
             std::int32_t timeoutSeconds);

// The blocking exchange a worker runs. With t = `timeoutSeconds` (at least 1): connecting
// within t s, a stall below 1 byte/s for t s ends it, and the whole exchange within 4t s. An
// HTTP error status is an answer, not a failure; a failure after the answer's head keeps the
// status and the bytes read, with an empty error. An "Authorization" header is never sent
// over plain http except to a loopback address.
Response fetch(const std::string& method, const std::string& url,
               const std::vector<Header>& headers, const std::string& body,
               std::int32_t timeoutSeconds);

// The PEM file that HTTP and WebSockets trust in place of the system's store (see
// `trustOnly`); empty text for the system's store.
std::string trustedCertificates();

}  // namespace net
