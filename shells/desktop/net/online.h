// The shell's side of the online link: at start-up it makes the pairing and the gateway link and
// wires them together; on every pairing change it starts or stops the link and keeps the menu
// and the desk in step; each frame it runs the desk; and it carries the menu's account items.
// The shell owns one and plugs in its suite, its inbound hub, its browser and its notes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shells/desktop/net/hub.h"
#include "shells/desktop/net/pairing.h"
#include "shells/desktop/net/uplink.h"

namespace vk {
struct Suite;
}

struct Online {
  // The pending link word of the desk's own press ("Here" on the desk's menu).
  static constexpr std::uint32_t kDeskPress = 0x588FEE06;

  struct Start {
    std::string backend;
    std::string name;  // the computer's host name
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string brand;
    bool screenshot = false;  // pairing and the link are made but never run
    bool pair = true;         // the automatic pairing flag
    bool resumeWall = false;  // the start scene was not exactly "wall"
  };

  // What the shell plugs in; each may be empty. Texts are UTF-8 and live for the call only.
  std::function<void(const char* text)> menuNote;
  std::function<void(const char* title, const char* detail)> menuNow;  // detail null: none
  std::function<void(const char* name)> menuSignedIn;                  // null: none
  std::function<void(const char* text)> chatNote;
  std::function<void(const std::string& link)> openLink;  // the shell's browser opener
  std::function<void()> forgetKept;                       // sign-out's forgetting of the kept world

  std::unique_ptr<Pairing> pairing;
  std::unique_ptr<Uplink> uplink;
  vk::Suite* suite = nullptr;
  std::string updateNote;  // for the window title; empty while there is none
  bool screenshot = false;
  bool signInWanted = false;  // the browser opens once the code asked for from the menu comes
  double updateNoteAt = -1;   // run-time seconds of the last update line; below 0: none yet

  Online() = default;
  ~Online();
  Online(const Online&) = delete;
  Online& operator=(const Online&) = delete;

  // Start-up, once the window exists: makes the pairing and the link with their callbacks,
  // calls `onPairingChange` once and, outside screenshot mode, starts automatic pairing.
  void begin(const Start& start, net::Hub* hub, vk::Suite* suite);
  // The pairing's change callback.
  void onPairingChange();
  // The frame's desk step, after the suite stepped: `pendingLink` is the suite's pending press
  // word, which the shell took and cleared.
  void afterStep(std::uint32_t pendingLink);
  // Sends the chat line the user said; when it cannot go, says so in the chat.
  void said(const char* text, std::int32_t length);
  // Menu items 1 to 6; false for any other item (7 is the shell's own).
  bool menuItem(int item);
  // Destroys the link, then the pairing. The shell calls it, then `net::stop`, on every way out.
  void end();
};

// Text from the service made fit for a line of the standard error stream or the log: bytes
// below 32 and the byte 127 become "?".
std::string printable(std::string text);
