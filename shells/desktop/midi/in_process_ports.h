// MIDI ports inside the process, for tests: named input ports into which a test plays bytes,
// delivered to open inputs from a thread of the back-end's own (as a MIDI library's input
// thread would), and named output ports that record what is sent to them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shells/desktop/midi/ports.h"

namespace zoket::midi {

class InProcessPorts final : public Ports {
 public:
  using Bytes = std::vector<unsigned char>;

  InProcessPorts(std::vector<std::string> inputs, std::vector<std::string> outputs);
  ~InProcessPorts() override;

  std::unique_ptr<InputPort> input(const std::string& client, unsigned queueLimit) override;
  std::unique_ptr<OutputPort> output(const std::string& client) override;

  // Plays one message into the named input; it reaches open inputs on the delivery thread.
  void play(const std::string& port, Bytes bytes);
  // Waits until everything played so far has been delivered.
  void settle();
  // What was sent to the named output, in order.
  std::vector<Bytes> sent(const std::string& port) const;
  // Open port objects on the named port (inputs and outputs alike).
  int opened(const std::string& port) const;
  // Makes every later port call fail with `text` (empty: none fail).
  void failWith(const std::string& text);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zoket::midi
