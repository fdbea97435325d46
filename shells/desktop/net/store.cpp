// The credential store on libsecret: one schema named after the application, with one string
// attribute, "target", and the binary calls so that the token's bytes are kept unchanged.
#include "shells/desktop/net/store.h"

#include <libsecret/secret.h>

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

// Time libsecret gets, once a call is cancelled, to wind it up.
constexpr int kWindUpMilliseconds = 1000;

// Cancels the call the timer was set for.
gboolean cancelCall(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

gboolean giveUp(gpointer gaveUp) {
  *static_cast<bool*>(gaveUp) = true;
  return G_SOURCE_REMOVE;
}

void keepResult(GObject*, GAsyncResult* result, gpointer slot) {
  *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(result));
}

// Runs one libsecret call on a main loop of its own, so that nothing else of the program's runs
// meanwhile and the call's replies and timers are all handled on this thread. A timer cancels
// the call after kStoreSeconds, which also dismisses an unlock prompt still waiting for a
// person. libsecret can lose a call whose prompt was dismissed and never finish it; after
// kWindUpMilliseconds more such a call is left pending on this loop, which nobody runs again.
// Either way the call then counts as no answer and `finish` is not called.
//
// `start(cancellable, callback, data)` begins the call; `finish(result)` takes its outcome.
template <typename Start, typename Finish>
void bounded(Start start, Finish finish) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* cancel = g_timeout_source_new(kStoreSeconds * 1000);
  g_source_set_callback(cancel, cancelCall, cancellable, nullptr);
  g_source_attach(cancel, context);
  bool gaveUp = false;
  GSource* end = g_timeout_source_new(kStoreSeconds * 1000 + kWindUpMilliseconds);
  g_source_set_callback(end, giveUp, &gaveUp, nullptr);
  g_source_attach(end, context);

  // On the heap: a call left pending keeps a pointer to it.
  auto* result = new GAsyncResult*(nullptr);
  start(cancellable, keepResult, result);
  while (*result == nullptr && !gaveUp) g_main_context_iteration(context, TRUE);
  // What the call left ready to run (the ends of its D-Bus exchanges) runs before the loop
  // goes; dropped unrun, it would never be freed.
  while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  if (*result != nullptr) {
    finish(*result);
    g_object_unref(*result);
    delete result;
  }

  g_source_destroy(end);
  g_source_unref(end);
  g_source_destroy(cancel);
  g_source_unref(cancel);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

std::string storeRead(const std::string& key) {
  std::string secret;
  if (key.empty()) return secret;
  const std::string named = target(key);
  bounded(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookup(schema(), cancellable, done, data, kTarget, named.c_str(), nullptr);
      },
      [&](GAsyncResult* result) {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_finish(result, &error);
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
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType);
  bool stored = false;
  bounded(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                     cancellable, done, data, kTarget, named.c_str(), nullptr);
      },
      [&](GAsyncResult* result) {
        GError* error = nullptr;
        stored = secret_password_store_finish(result, &error) != FALSE;
        g_clear_error(&error);
      });
  secret_value_unref(value);
  return stored;
}

void storeDelete(const std::string& key) {
  if (key.empty()) return;
  const std::string named = target(key);
  bounded(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(schema(), cancellable, done, data, kTarget, named.c_str(), nullptr);
      },
      [&](GAsyncResult* result) {
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);
        g_clear_error(&error);
      });
}

}  // namespace net
