// The in-process port back-end: one delivery thread per back-end, callbacks run under one
// lock so that cancelling a callback waits for a delivery in progress.
#include "shells/desktop/midi/in_process_ports.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zoket::midi {

// State is shared through shared_ptr by the back-end and every port object it makes, so a port
// that outlives the back-end still has its devices and locks; only the delivery thread ends with
// the back-end.
struct InProcessPorts::State {
  struct Device {
    std::string name;
    bool input = true;
    std::vector<Bytes> sent;
  };
  struct Listener {
    int device = -1;
    InputCallback callback = nullptr;
    void* user = nullptr;
    // True means that kind is dropped, so a new listener drops system exclusive, timing and active
    // sensing until ignoreTypes says otherwise.
    bool sysex = true, timing = true, sensing = true;  // ignored kinds
  };

  mutable std::mutex lock;  // everything below but the callbacks' run
  // Wherever both locks are taken, deliveryLock comes first and then lock, in run, release and
  // cancelCallback alike.
  std::mutex deliveryLock;  // held while a callback runs
  std::condition_variable wake;
  std::condition_variable idle;
  std::vector<Device> devices;
  // Pointers into the listener_ member of open Input objects; release removes each one before its
  // object can go away.
  std::vector<Listener*> listeners;
  std::deque<std::pair<int, Bytes>> queue;
  // Indexed like devices, counting the port objects now open on each.
  std::vector<int> openCount;
  std::string failure;
  bool delivering = false;
  bool ending = false;
  std::thread thread;

  // The first device with this name in this direction, or -1; an input and an output may share a
  // name.
  int find(const std::string& name, bool input) const {
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].name == name && devices[i].input == input) return static_cast<int>(i);
    }
    return -1;
  }
  // The index counts only devices of one direction: with devices [in A, out B, in C], nth(1, true)
  // returns 2.
  int nth(unsigned index, bool input) const {
    unsigned seen = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].input != input) continue;
      if (seen++ == index) return static_cast<int>(i);
    }
    return -1;
  }
  void check() const {
    if (!failure.empty()) throw PortError(failure);
  }

  // Empty messages never pass; 0xF0 is system exclusive, 0xF8 clock and 0xF1 quarter frame are
  // timing, 0xFE is active sensing.
  static bool passes(const Listener& l, const Bytes& b) {
    if (b.empty()) return false;
    if (l.sysex && b[0] == 0xF0) return false;
    if (l.timing && (b[0] == 0xF8 || b[0] == 0xF1)) return false;
    return !(l.sensing && b[0] == 0xFE);
  }

  void run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      wake.wait(held, [&] { return ending || !queue.empty(); });
      // Ending wins over a non-empty queue, so messages still queued at shutdown are never
      // delivered.
      if (ending) return;
      auto [device, bytes] = std::move(queue.front());
      queue.pop_front();
      // Set before unlocking so settle, seeing an empty queue, still waits for this delivery.
      delivering = true;
      held.unlock();
      {
        std::lock_guard<std::mutex> running(deliveryLock);
        // Copied under lock so callbacks run without it and may call back into their port; holding
        // deliveryLock keeps cancelCallback and release from changing a target mid-run.
        std::vector<Listener> targets;
        {
          std::lock_guard<std::mutex> l(lock);
          for (Listener* listener : listeners) {
            if (listener->device == device && listener->callback && passes(*listener, bytes)) {
              targets.push_back(*listener);
            }
          }
        }
        for (const Listener& t : targets) {
          // Each callback gets its own copy, because it receives a mutable pointer and may change
          // or move the bytes.
          Bytes copy = bytes;
          t.callback(0, &copy, t.user);
        }
      }
      held.lock();
      delivering = false;
      // settle waits on both an empty queue and delivering being false.
      if (queue.empty()) idle.notify_all();
    }
  }
};

namespace {

using State = InProcessPorts::State;

template <class Base, bool kInput>
class Port : public Base {
 public:
  // Throws PortError once failWith has set a failure.
  explicit Port(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
  }
  ~Port() override { release(); }

  unsigned count() override {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
    unsigned n = 0;
    for (const auto& d : state_->devices) n += d.input == kInput ? 1 : 0;
    return n;
  }
  std::string name(unsigned index) override {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
    const int d = state_->nth(index, kInput);
    if (d < 0) throw PortError("no port " + std::to_string(index));
    return state_->devices[d].name;
  }
  void open(unsigned index, const std::string&) override {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
    const int d = state_->nth(index, kInput);
    if (d < 0) throw PortError("no port " + std::to_string(index));
    // Opening an already open object is a no-op that keeps the first device, though a bad index
    // still throws first.
    if (listener_.device >= 0) return;
    listener_.device = d;
    ++state_->openCount[d];
    // Outputs only count as opened; they never receive deliveries.
    if (kInput) state_->listeners.push_back(&listener_);
  }
  void close() override { release(); }

 protected:
  // Takes deliveryLock first so a callback in progress finishes before the listener is removed; it
  // skips check, so closing works even after failWith.
  void release() {
    std::lock_guard<std::mutex> running(state_->deliveryLock);
    std::lock_guard<std::mutex> l(state_->lock);
    if (listener_.device < 0) return;
    --state_->openCount[listener_.device];
    auto& ls = state_->listeners;
    ls.erase(std::remove(ls.begin(), ls.end(), &listener_), ls.end());
    listener_.device = -1;
  }

  std::shared_ptr<State> state_;
  State::Listener listener_;
};

class Input final : public Port<InputPort, true> {
 public:
  using Port::Port;
  // Takes effect from the next message delivered, since run copies listeners at the start of each
  // delivery.
  void setCallback(InputCallback callback, void* user) override {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
    listener_.callback = callback;
    listener_.user = user;
  }
  void cancelCallback() override {
    std::lock_guard<std::mutex> running(state_->deliveryLock);
    std::lock_guard<std::mutex> l(state_->lock);
    listener_.callback = nullptr;
  }
  void ignoreTypes(bool sysex, bool timing, bool sensing) override {
    std::lock_guard<std::mutex> l(state_->lock);
    listener_.sysex = sysex;
    listener_.timing = timing;
    listener_.sensing = sensing;
  }
};

class Output final : public Port<OutputPort, false> {
 public:
  using Port::Port;
  void send(const unsigned char* bytes, std::size_t length) override {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->check();
    if (listener_.device < 0) throw PortError("output not open");
    // Records the bytes on the device, where sent() reads them back in order.
    state_->devices[listener_.device].sent.emplace_back(bytes, bytes + length);
  }
};

}  // namespace

InProcessPorts::InProcessPorts(std::vector<std::string> inputs, std::vector<std::string> outputs)
    : state_(std::make_shared<State>()) {
  // Inputs come first, then outputs, so nth follows the order of each list.
  for (auto& name : inputs) state_->devices.push_back({std::move(name), true, {}});
  for (auto& name : outputs) state_->devices.push_back({std::move(name), false, {}});
  state_->openCount.assign(state_->devices.size(), 0);
  // The thread holds a raw pointer; the destructor joins it before state_ can be released.
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

InProcessPorts::~InProcessPorts() {
  {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->ending = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

std::unique_ptr<InputPort> InProcessPorts::input(const std::string&, unsigned) {
  return std::make_unique<Input>(state_);
}

std::unique_ptr<OutputPort> InProcessPorts::output(const std::string&) {
  return std::make_unique<Output>(state_);
}

// A name with no input device drops the message silently.
void InProcessPorts::play(const std::string& port, Bytes bytes) {
  {
    std::lock_guard<std::mutex> l(state_->lock);
    const int d = state_->find(port, true);
    if (d < 0) return;
    state_->queue.emplace_back(d, std::move(bytes));
  }
  state_->wake.notify_all();
}

void InProcessPorts::settle() {
  std::unique_lock<std::mutex> l(state_->lock);
  state_->idle.wait(l, [&] { return state_->queue.empty() && !state_->delivering; });
}

std::vector<InProcessPorts::Bytes> InProcessPorts::sent(const std::string& port) const {
  std::lock_guard<std::mutex> l(state_->lock);
  const int d = state_->find(port, false);
  // Returns a copy, empty for an unknown output name.
  return d < 0 ? std::vector<Bytes>{} : state_->devices[d].sent;
}

int InProcessPorts::opened(const std::string& port) const {
  std::lock_guard<std::mutex> l(state_->lock);
  int n = 0;
  for (size_t i = 0; i < state_->devices.size(); ++i) {
    // Sums over every device with this name, inputs and outputs alike.
    if (state_->devices[i].name == port) n += state_->openCount[i];
  }
  return n;
}

void InProcessPorts::failWith(const std::string& text) {
  std::lock_guard<std::mutex> l(state_->lock);
  // An empty text turns failures off again.
  state_->failure = text;
}

}  // namespace zoket::midi
