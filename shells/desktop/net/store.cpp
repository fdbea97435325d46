// The credential store on libsecret: one schema named after the application, with one string
// attribute, "target", and the binary calls so that the token's bytes are kept unchanged.
#include "shells/desktop/net/store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace net {
namespace {

constexpr char kApplication[] = "app.zoket.screen";
constexpr char kTarget[] = "target";
constexpr char kContentType[] = "text/plain";

const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema made{};
    made.name = kApplication;
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = SecretSchemaAttribute{kTarget, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &kSchema;
}

std::string target(const std::string& key) {
  return std::string(kApplication) + "/" + key;
}

// Runs `call` with a cancellable that a watchdog thread cancels after kStoreSeconds. libsecret's
// calls wait in a loop of their own, so the bound has to come from another thread. When no
// watchdog can start nothing is called (no answer): an unbounded call could block the screen.
template <typename Call>
void bounded(Call call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex lock;
  std::condition_variable woken;
  bool finished = false;
  std::thread watchdog;
  try {
    watchdog = std::thread([&] {
      std::unique_lock<std::mutex> hold(lock);
      if (!woken.wait_for(hold, std::chrono::seconds(kStoreSeconds), [&] { return finished; })) {
        g_cancellable_cancel(cancellable);
      }
    });
  } catch (const std::system_error&) {
    g_object_unref(cancellable);
    return;
  }
  call(cancellable);
  {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  woken.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
}

}  // namespace

std::string storeRead(const std::string& key) {
  std::string secret;
  if (key.empty()) return secret;
  const std::string named = target(key);
  bounded([&](GCancellable* cancellable) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), cancellable, &error, kTarget,
                                                            named.c_str(), nullptr);
    if (value != nullptr) {
      gsize size = 0;
      const gchar* bytes = secret_value_get(value, &size);
      secret.assign(bytes, size);
      secret_value_unref(value);
    }
    g_clear_error(&error);
  });
  return secret;
}

bool storeWrite(const std::string& key, const std::string& secret) {
  if (key.empty()) return false;
  const std::string named = target(key);
  const std::string label = "Zoket screen (" + key + ")";
  bool stored = false;
  bounded([&](GCancellable* cancellable) {
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType);
    GError* error = nullptr;
    stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value, cancellable, &error, kTarget, named.c_str(),
                                               nullptr) != FALSE;
    secret_value_unref(value);
    g_clear_error(&error);
  });
  return stored;
}

void storeDelete(const std::string& key) {
  if (key.empty()) return;
  const std::string named = target(key);
  bounded([&](GCancellable* cancellable) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), cancellable, &error, kTarget, named.c_str(), nullptr);
    g_clear_error(&error);
  });
}

}  // namespace net
