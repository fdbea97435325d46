// HTTP requests against the service double on loopback: answers and failures, TLS trust, the
// body limit, the time limits, what goes on the wire, credentials in the clear, and how
// requests end when the layer stops.
#include "shells/desktop/net/http.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/seams.h"
#include "tests/shells/desktop/net/service_double.h"

namespace {

using net::Header;
using net::Response;
using net::testing::headerNames;
using net::testing::headerOf;
using net::testing::pollUntil;

// Counts the entries in /proc/self/task that do not start with '.', one per thread of this process
// on Linux. Gives 0 if the directory can't be opened.
int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

class Http : public net::testing::ServiceTest<true> {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    net::start();
  }
  // Stops the layer, then undoes any trust or thread refusal a test set, so that those settings
  // cannot leak into the next test.
  void TearDown() override {
    net::stop();
    net::trustOnly("");
    net::refuseThreads(false);
  }

  // One request and the responses its completion received, once there is one.
  std::vector<Response> exchange(const std::string& method, const std::string& url,
                                 const std::vector<Header>& headers = {},
                                 const std::string& body = "", int timeout = 10) {
    // The vector is shared with the completion, so a completion arriving after a timed-out wait
    // still writes into live memory rather than into this returned frame.
    auto got = std::make_shared<std::vector<Response>>();
    net::request(
        method, url, headers, body, [got](Response r) { got->push_back(r); }, timeout);
    // Waits for at least one completion, then returns every completion seen, so callers can check
    // that a request completed only once.
    EXPECT_TRUE(pollUntil([&] { return !got->empty(); })) << "no completion: " << url;
    return *got;
  }

  Response ask(const std::string& method, const std::string& url,
               const std::vector<Header>& headers = {}, const std::string& body = "",
               int timeout = 10) {
    std::vector<Response> got = exchange(method, url, headers, body, timeout);
    // When nothing completed, a default Response comes back, and the expectations on its fields
    // fail with readable values.
    return got.empty() ? Response{} : got.front();
  }
};

// A status of 404, 500 or 204, a body that is not JSON, a body without a length and a body dripped
// in slowly are all answers, not errors. `sent` is stamped with a time above 1.5e9, and `received`
// is never earlier than `sent`.
TEST_F(Http, answers_carry_their_status_and_body_with_no_error) {
  struct Case {
    const char* name;
    std::string answers;  // scripted for /x; empty for the double's own answer
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"unknown path", "", 404, R"({"error": "not_found"})"},
      {"server error", R"([{"status": 500, "body": "oops"}])", 500, "oops"},
      {"not JSON", R"([{"status": 200, "body": "<html>"}])", 200, "<html>"},
      {"empty", R"([{"status": 204}])", 204, ""},
      {"no length", R"([{"body": "to the end", "length": false}])", 200, "to the end"},
      {"dripped body", R"([{"body": "abc", "drip": "body", "every": 0.05}])", 200, "abc"},
  };
  for (const Case& c : cases) {
    // Reset first so that a script left over from an earlier case cannot answer this one.
    service->command(R"({"do": "reset"})");
    if (!c.answers.empty()) service->script("/x", c.answers);
    const Response r = ask("GET", service->url("/x"));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_GE(r.received, r.sent) << c.name;
    EXPECT_GT(r.sent, 1.5e9) << c.name;
  }
}

// A failure before any answer leaves status 0, an empty body and `received` of 0. An expected
// error ending in "(" is only a prefix: the real error adds a reason and must close with ")".
// WebSocket, FTP and scheme-less URLs are refused as "not a URL".
TEST_F(Http, failures_before_an_answer_give_status_0_and_say_why) {
  struct Case {
    const char* name;
    std::string url;
    std::string answers;  // scripted for /x
    int timeout;
    std::string error;  // a prefix when it ends with "("
  };
  // The port has nothing listening, so connecting to it is refused.
  const net::testing::ClosedPort closedPort;
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort.port) + "/";
  const Case cases[] = {
      {"closed port", closed, "", 5, "can't reach 127.0.0.1 ("},
      {"hang", service->url("/x"), R"([{"hang": true}])", 1, "no answer from 127.0.0.1"},
      {"closed unanswered", service->url("/x"), R"([{"close": true}])", 5,
       "can't reach 127.0.0.1 ("},
      {"reset", service->url("/x"), R"([{"reset": true}])", 5, "can't reach 127.0.0.1 ("},
      {"a WebSocket URL", "wss://127.0.0.1/", "", 5, "not a URL: wss://127.0.0.1/"},
      {"another scheme", "ftp://127.0.0.1/", "", 5, "not a URL: ftp://127.0.0.1/"},
      {"no URL", "127.0.0.1/x", "", 5, "not a URL: 127.0.0.1/x"},
  };
  for (const Case& c : cases) {
    service->command(R"({"do": "reset"})");
    if (!c.answers.empty()) service->script("/x", c.answers);
    const Response r = ask("GET", c.url, {}, "", c.timeout);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.body, "") << c.name;
    EXPECT_EQ(r.received, 0) << c.name;
    if (c.error.back() == '(') {
      // `rfind` from position 0 matches only at the start, which makes it a prefix test.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
      EXPECT_EQ(r.error.back(), ')') << c.name << ": " << r.error;
    } else {
      EXPECT_EQ(r.error, c.error) << c.name;
    }
  }
}

// The double's certificate is not trusted until `trustOnly` names it. A single logged request
// proves the untrusted attempt never got as far as sending one.
TEST_F(Http, trusts_a_peer_only_through_the_trusted_certificates) {
  ASSERT_TRUE(certificate->made && service->https != 0) << "no certificate from openssl";
  const std::vector<Header> screen = {{"Accept", "application/json"},
                                      {"Authorization", "Screen T1"}};

  const Response untrusted = ask("GET", service->secureUrl("/api/screens/me/"), screen);
  EXPECT_EQ(untrusted.status, 0);
  EXPECT_EQ(untrusted.error, "the certificate of 127.0.0.1 can't be trusted");

  net::trustOnly(certificate->cert);
  const Response trusted = ask("GET", service->secureUrl("/api/screens/me/"), screen);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.error, "");
  EXPECT_EQ(net::json::parse(trusted.body)["owner"]["name"].text, "Ada");
  const auto logged = service->requests("/api/screens/me/");
  ASSERT_EQ(logged.size(), 1u) << "the untrusted exchange sent nothing";
  EXPECT_TRUE(logged[0]["tls"].boolean);
}

// The limit holds whether or not the size is announced. Exactly `kMaxBody` bytes arrive whole; one
// more byte fails the request with status 0 and an empty body, whether announced in Content-Length
// or only counted as it arrives.
TEST_F(Http, takes_a_body_of_exactly_the_limit_and_not_one_byte_more) {
  struct Case {
    std::size_t size;
    bool announced;
  };
  for (const Case c : {Case{net::kMaxBody, true}, Case{net::kMaxBody, false},
                       Case{net::kMaxBody + 1, true}, Case{net::kMaxBody + 1, false}}) {
    const std::string name =
        std::to_string(c.size) + (c.announced ? " with" : " without") + " Content-Length";
    service->script("/big", R"([{"size": )" + std::to_string(c.size) + R"(, "length": )" +
                                (c.announced ? "true" : "false") + "}]");
    const Response r = ask("GET", service->url("/big"));
    if (c.size <= net::kMaxBody) {
      EXPECT_EQ(r.status, 200) << name;
      EXPECT_EQ(r.body, std::string(c.size, 'x')) << name;
      EXPECT_EQ(r.error, "") << name;
    } else {
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(r.body, "") << name;
      EXPECT_EQ(r.error, "too much from 127.0.0.1") << name;
    }
  }
}

// Once the head has come, a later failure is not an error: the status and the bytes received so
// far are kept. With a timeout of 1 s, a stall lasts at least that long. The dripped case sends 40
// bytes at 0.25 s each, about 10 s in all; the exchange limit of 4 s cuts it after about 16 bytes,
// and 3.5 s allows for timing slack.
TEST_F(Http, a_failure_after_the_head_keeps_the_status_and_the_bytes_that_came) {
  struct Case {
    const char* name;
    std::string answers;
    std::string body;  // the bytes that came; "*" for any part of the body short of all of it
    double atLeast;    // seconds the exchange must have lasted
  };
  const std::string dripped(40, 'd');
  const Case cases[] = {
      {"cut short", R"([{"status": 202, "body": "abcdefghij", "truncate": 4}])", "abcd", 0},
      {"stalled", R"([{"status": 202, "body": "abcdefghij", "truncate": 4, "hang": true}])", "abcd",
       1},
      // Four bytes a second never stall; the whole-exchange limit of 4 s ends it.
      {"dripped",
       R"([{"status": 202, "body": ")" + dripped + R"(", "drip": "body", "every": 0.25}])", "*",
       3.5},
  };
  for (const Case& c : cases) {
    service->script("/x", c.answers);
    const auto began = std::chrono::steady_clock::now();
    // A timeout of 1 s gives a stall limit of 1 s and a limit of 4 s on the whole exchange.
    const Response r = ask("GET", service->url("/x"), {}, "", 1);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(r.status, 202) << c.name;
    if (c.body == "*") {
      EXPECT_FALSE(r.body.empty()) << c.name;
      EXPECT_LT(r.body.size(), dripped.size()) << c.name;
      EXPECT_EQ(r.body, dripped.substr(0, r.body.size())) << c.name;
    } else {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_GT(r.received, 0) << c.name;
    EXPECT_GE(took, c.atLeast) << c.name << " took " << took << " s";
  }
}

// 200 header bytes at 0.2 s each need over 40 s, and the 4 s limit ends the exchange first.
// Because no head was ever complete, the result is a failure with status 0, unlike the dripped
// body above.
TEST_F(Http, a_head_dripped_forever_ends_with_no_answer_after_four_times_the_time_out) {
  // One byte every fifth of a second never stalls below 1 byte/s, even on a busy machine; only
  // the whole-exchange limit of 4 s ends it, long before the head could be complete.
  service->script("/x", R"([{"drip": "head", "every": 0.2, "headers": [["X-Long", ")" +
                            std::string(200, 'a') + R"("]]}])");
  const auto began = std::chrono::steady_clock::now();
  const Response r = ask("GET", service->url("/x"), {}, "", 1);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "no answer from 127.0.0.1");
  EXPECT_GE(took, 3.5);
}

// The caller's headers go out in the caller's order, with B before A. None of Accept,
// Content-Type, Expect or Authorization is added unasked. User-Agent is fixed, and an empty POST
// still says Content-Length 0.
TEST_F(Http, sends_the_callers_headers_in_order_and_none_of_curls_own) {
  const Response r = ask("POST", service->url("/log"), {{"B", "2"}, {"A", "1"}});
  EXPECT_EQ(r.status, 404);
  const auto logged = service->requests("/log");
  ASSERT_EQ(logged.size(), 1u);
  const net::json::Value& request = logged[0];
  EXPECT_EQ(request["method"].text, "POST");
  EXPECT_EQ(request["version"].text, "HTTP/1.1");
  EXPECT_EQ(headerOf(request, "User-Agent"), "Zoket-desktop");
  const std::vector<std::string> names = headerNames(request);
  const auto b = std::find(names.begin(), names.end(), "B");
  const auto a = std::find(names.begin(), names.end(), "A");
  ASSERT_TRUE(a != names.end() && b != names.end());
  EXPECT_LT(b, a);
  for (const char* absent : {"Accept", "Content-Type", "Expect", "Authorization"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
  }
  EXPECT_EQ(headerOf(request, "Content-Length"), "0");
}

// 5 * 1024 = 5120 bytes arrive whole in one request. No Expect header means the sender never waits
// for the server's leave to send the body.
TEST_F(Http, sends_a_large_body_whole_without_asking_to_continue) {
  std::string body(5 * 1024, 'b');
  body[0] = '{';
  const Response r =
      ask("POST", service->url("/log"), {{"Content-Type", "application/json"}}, body);
  EXPECT_EQ(r.status, 404);
  const auto logged = service->requests("/log");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["body"].text, body);
  EXPECT_EQ(headerOf(logged[0], "Content-Type"), "application/json");
  const std::vector<std::string> names = headerNames(logged[0]);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Expect"), 0);
}

TEST_F(Http, sends_other_methods_and_empty_values_as_asked) {
  const Response r = ask("DELETE", service->url("/log"), {{"X-Empty", ""}});
  EXPECT_EQ(r.status, 404);
  const auto logged = service->requests("/log");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["method"].text, "DELETE");
  const std::vector<std::string> names = headerNames(logged[0]);
  EXPECT_EQ(std::count(names.begin(), names.end(), "X-Empty"), 1);
}

// The user and password in the URL become neither an Authorization header nor part of Host.
TEST_F(Http, never_sends_the_urls_user_information) {
  const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(service->http) + "/log";
  EXPECT_EQ(ask("GET", url).status, 404);
  const auto logged = service->requests("/log");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(headerOf(logged[0], "Authorization"), "");
  EXPECT_EQ(headerOf(logged[0], "Host"), "127.0.0.1:" + std::to_string(service->http));
}

// The double waits 0.5 s before answering, so `received - sent` covers at least that delay and is
// measured to the whole body.
TEST_F(Http, measures_the_exchange_from_sending_to_the_whole_body) {
  service->script("/x", R"([{"delay": 0.5, "body": "late"}])");
  const Response r = ask("GET", service->url("/x"));
  EXPECT_EQ(r.body, "late");
  EXPECT_GE(r.received - r.sent, 0.5);
}

// Over plain HTTP, a credential goes only to a literal loopback address; the name localhost is
// refused before anything is sent, leaving the double's log empty. The lowercase header name is
// caught as well.
TEST_F(Http, sends_a_credential_without_tls_only_to_a_loopback_address) {
  const std::string port = std::to_string(service->http);
  const std::vector<Header> credential = {{"authorization", "Screen T1"}};

  const Response named = ask("GET", "http://localhost:" + port + "/log", credential);
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.error, "won't send a credential in the clear to localhost");
  EXPECT_EQ(service->log()["entries"].items.size(), 0u);

  const Response literal = ask("GET", "http://127.0.0.1:" + port + "/log", credential);
  EXPECT_EQ(literal.status, 404);
  const auto logged = service->requests("/log");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(headerOf(logged[0], "authorization"), "Screen T1");
}

// A CR LF in a value, a space or colon in a name, and an empty name are each refused before
// sending. So is a method holding CR LF. The empty log shows none of them reached the double.
TEST_F(Http, refuses_a_method_or_header_that_would_split_on_the_wire) {
  for (const Header& h : {Header{"X-Token", "a\r\nX-Evil: 1"}, Header{"X Token", "a"},
                          Header{"X:Token", "a"}, Header{"", "a"}}) {
    const Response r = ask("GET", service->url("/log"), {h});
    EXPECT_EQ(r.status, 0) << h.name;
    EXPECT_EQ(r.error, "can't send a header named " + h.name + " to 127.0.0.1") << h.name;
  }
  const Response r = ask("GET /x HTTP/1.1\r\nX:", service->url("/log"));
  EXPECT_EQ(r.error, "can't send a request named GET /x HTTP/1.1\r\nX: to 127.0.0.1");
  EXPECT_EQ(service->log()["entries"].items.size(), 0u);
}

// Fifty requests are in flight at once. The extra poll after all have completed gives any
// duplicate completion a chance to arrive before the counts are checked.
TEST_F(Http, many_requests_at_once_each_complete_exactly_once) {
  constexpr int kRequests = 50;
  auto completions = std::make_shared<std::vector<std::vector<Response>>>(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    net::request(
        "GET", service->url("/many/" + std::to_string(i)), {}, "",
        [completions, i](Response r) { (*completions)[i].push_back(r); }, 10);
  }
  const auto allDone = [&] {
    for (const auto& got : *completions) {
      if (got.empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(pollUntil(allDone));
  net::poll();
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ((*completions)[i].size(), 1u) << "request " << i;
    EXPECT_EQ((*completions)[i][0].status, 404) << "request " << i;
  }
  EXPECT_EQ(service->log()["entries"].items.size(), static_cast<std::size_t>(kRequests));
}

// The requested limit is 120 s, so a stop taking under 60 s proves the stop itself ended the
// hanging requests. The thread count must return to where it began.
TEST_F(Http, stop_ends_hanging_requests_without_their_completions_and_leaves_no_thread) {
  constexpr int kRequests = 20;
  const int before = threadCount();
  constexpr int kLimit = 120;  // seconds: far beyond what the stop takes, even on a busy machine
  service->script("/hang", R"([{"hang": true, "times": 20}])");
  auto completed = std::make_shared<int>(0);
  for (int i = 0; i < kRequests; ++i) {
    net::request(
        "GET", service->url("/hang"), {}, "", [completed](Response) { ++*completed; }, kLimit);
  }
  ASSERT_EQ(service->requests("/hang", kRequests).size(), static_cast<std::size_t>(kRequests));
  EXPECT_GT(threadCount(), before);

  const auto began = std::chrono::steady_clock::now();
  net::stop();
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The stop ended them, not their own limit.
  EXPECT_LT(took, kLimit / 2);
  EXPECT_EQ(threadCount(), before);
  // The layer is restarted and polled to flush anything queued during the stop; no completion may
  // run.
  net::start();
  net::poll();
  EXPECT_EQ(*completed, 0);
}

// When no thread can be started, the request still completes exactly once, with status 0, an error
// saying why, and a nonzero `sent` stamp.
TEST_F(Http, with_no_thread_a_request_completes_once_saying_so) {
  net::refuseThreads(true);
  std::vector<Response> got = exchange("GET", service->url("/x"));
  net::poll();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 0);
  EXPECT_EQ(got[0].error, "no thread for a request to 127.0.0.1");
  EXPECT_GT(got[0].sent, 0);
}

TEST_F(Http, a_program_that_stops_the_layer_with_requests_in_flight_exits_cleanly) {
  // The threadsafe style runs the body in a freshly started copy of the program. Each completion
  // aborts, so exit code 0 shows that stopping with five requests in flight ran none of them and
  // the program then exited normally.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  service->script("/hang", R"([{"hang": true, "times": 5}])");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 5; ++i) {
          net::request(
              "GET", service->url("/hang"), {}, "", [](Response) { std::abort(); }, 15);
        }
        service->requests("/hang", 5);
        net::stop();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
