// The credential store: the screen's access token kept in the user's Secret Service, one item
// per backend, so the screen reconnects by itself at the next start. The pairing reads, writes
// and deletes it on the main thread; nothing is kept in memory here and the token is never
// written anywhere else.
#pragma once

#include <string>

namespace net {

// A key names one backend as its scheme, "://" and the pairing's store key, such as
// "https://127.0.0.1:8443". The item's "target" attribute is "app.zoket.screen/" followed by
// the key, and its label "Zoket screen (" + key + ")". An empty key names nothing: it is never
// read, written or deleted.
//
// Every call is cancelled after kStoreSeconds, which also dismisses an unlock prompt that nobody
// answers, and is given up a second later at the latest, so the keyring cannot hold the main
// thread; a call that was cancelled or given up counts as no answer.
constexpr int kStoreSeconds = 5;

// The token stored under `key`, byte for byte; empty when there is none or no keyring answers.
std::string storeRead(const std::string& key);

// Stores `secret` under `key` in the default collection, replacing any earlier one; true when
// the keyring took it.
bool storeWrite(const std::string& key, const std::string& secret);

// Removes the item for `key`; nothing is reported.
void storeDelete(const std::string& key);

}  // namespace net
