// The credential store against a real Secret Service: the private keyring with_keyring.sh
// starts for each test, looked at with secret-tool as a person would.
#include "shells/desktop/net/store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/shells/desktop/net/keyring/private_keyring.h"

namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    if (keyring::mode() != "unlocked") GTEST_SKIP() << "needs with_keyring.sh's unlocked keyring";
  }
};

// The number of items secret-tool finds under a target.
int items(const std::string& target) {
  const std::string found = keyring::search(target);
  int count = 0;
  for (std::size_t at = found.find("\n["); at != std::string::npos;
       at = found.find("\n[", at + 1)) {
    ++count;
  }
  return count + (found.starts_with("[") ? 1 : 0);
}

TEST_F(Store, keeps_only_the_last_secret_written_under_a_key) {
  ASSERT_TRUE(net::storeWrite("https://zoket.example", "first"));
  ASSERT_TRUE(net::storeWrite("https://zoket.example", "second"));
  EXPECT_EQ(net::storeRead("https://zoket.example"), "second");
  EXPECT_EQ(items("app.zoket.screen/https://zoket.example"), 1);
}

TEST_F(Store, tells_keys_apart_by_port_and_by_scheme_and_deletes_one_alone) {
  const std::vector<std::string> keys = {"https://127.0.0.1", "https://127.0.0.1:8443",
                                         "http://127.0.0.1:8443", "http://127.0.0.1"};
  for (const std::string& key : keys) ASSERT_TRUE(net::storeWrite(key, "token of " + key));
  for (const std::string& key : keys) EXPECT_EQ(net::storeRead(key), "token of " + key);

  net::storeDelete("https://127.0.0.1:8443");
  EXPECT_EQ(net::storeRead("https://127.0.0.1:8443"), "");
  EXPECT_EQ(items("app.zoket.screen/https://127.0.0.1:8443"), 0);
  net::storeDelete("https://127.0.0.1:8443");  // nothing left to delete: quiet
  for (const std::string& key : {keys[0], keys[2], keys[3]}) {
    EXPECT_EQ(net::storeRead(key), "token of " + key);
  }
}

TEST_F(Store, keeps_the_bytes_of_a_secret_unchanged) {
  struct Case {
    const char* name;
    std::string secret;
  };
  const Case cases[] = {
      {"no bytes", ""},
      {"letters", "T1"},
      {"UTF-8", "t\xc3\xb6k\xc3\xa9n"},
      {"bytes that are not UTF-8", std::string("\xff\x00\x80z", 4)},
      {"four kilobytes", std::string(4096, 'k')},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(net::storeWrite("https://bytes.example", c.secret)) << c.name;
    EXPECT_EQ(net::storeRead("https://bytes.example"), c.secret) << c.name;
    EXPECT_EQ(items("app.zoket.screen/https://bytes.example"), 1) << c.name;
  }
}

TEST_F(Store, is_found_by_secret_tool_under_its_target_with_its_label) {
  ASSERT_TRUE(net::storeWrite("https://127.0.0.1:8443", "S3cret"));
  EXPECT_EQ(keyring::lookup("app.zoket.screen/https://127.0.0.1:8443"), "S3cret");
  const std::string item = keyring::search("app.zoket.screen/https://127.0.0.1:8443");
  EXPECT_NE(item.find("label = Zoket screen (https://127.0.0.1:8443)\n"), std::string::npos)
      << item;
}

TEST_F(Store, leaves_no_file_holding_the_secret) {
  const std::string secret = "QuietlyKeptTokenOfThirtyTwoBytes";
  ASSERT_TRUE(net::storeWrite("https://127.0.0.1:8443", secret));
  EXPECT_EQ(keyring::lookup("app.zoket.screen/https://127.0.0.1:8443"), secret);
  EXPECT_FALSE(keyring::files().empty()) << "the keyring's own files should be looked at too";
  EXPECT_EQ(keyring::filesHolding(secret), std::vector<std::string>{});
}

TEST_F(Store, never_touches_the_item_of_an_empty_key) {
  keyring::plant("app.zoket.screen/", "planted");
  EXPECT_FALSE(net::storeWrite("", "mine"));
  EXPECT_EQ(net::storeRead(""), "");
  net::storeDelete("");
  EXPECT_EQ(keyring::lookup("app.zoket.screen/"), "planted");
}

// A locked keyring, a session bus without a Secret Service, and no session bus at all: the
// same three calls are registered once for each of these keyrings.
class StoreWithoutKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string mode = keyring::mode();
    if (mode != "locked" && mode != "no-service" && mode != "no-bus") {
      GTEST_SKIP() << "needs with_keyring.sh's locked, no-service or no-bus keyring";
    }
  }
};

TEST_F(StoreWithoutKeyring, reads_empty_refuses_writes_and_deletes_quietly_without_waiting) {
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the result is the one of no keyring
  };
  const Case cases[] = {
      {"write", [] { return !net::storeWrite("https://127.0.0.1:8443", "T1"); }},
      {"read", [] { return net::storeRead("https://127.0.0.1:8443").empty(); }},
      {"delete", [] { return net::storeDelete("https://127.0.0.1:8443"), true; }},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.call()) << c.name;
    // Nothing here waits for an answer that cannot come, so no call needs the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(net::kStoreSeconds))
        << c.name;
  }
}

// A locked keyring whose unlock prompt shows on a display nobody looks at: only the bound
// ends the wait.
TEST(StoreBehindPrompt, gives_up_on_an_unlock_prompt_nobody_answers) {
  if (keyring::mode() != "prompt") GTEST_SKIP() << "needs with_keyring.sh's prompt keyring";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(net::storeWrite("https://127.0.0.1:8443", "T1"));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(net::kStoreSeconds)) << "no prompt came up";
  EXPECT_LT(waited, std::chrono::seconds(net::kStoreSeconds + 10));
}

}  // namespace
