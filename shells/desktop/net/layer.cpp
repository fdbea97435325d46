// The network layer's shared state: the main-thread queue, the timers and the registry of the
// threads the layer starts. They live in one object so that they end in a known order: the
// threads are joined while the queue they post to still exists.
#include "shells/desktop/net/layer.h"

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shells/desktop/net/seams.h"
#include "shells/desktop/net/socket.h"

namespace net {
namespace {

struct Timer {
  double due = 0;  // seconds on the monotonic clock
  std::function<void()> fn;
};

struct Worker {
  std::thread thread;
  bool finished = false;  // under `workersLock`: the thread has nothing left to do but end
};

struct Layer {
  std::mutex queueLock;
  std::vector<std::function<void()>> queue;
  std::vector<Timer> timers;  // main thread only, so no lock
  std::atomic<double (*)()> clock{steadySeconds};
  std::atomic<bool> started{false};
  std::atomic<bool> closing{false};
  std::atomic<bool> refuseThreads{false};

  std::mutex workersLock;
  std::list<Worker> workers;  // a list, so a thread's entry stays put while others come and go

  // A program that leaves without `stop` still has its threads joined before the queue they
  // post to is destroyed.
  ~Layer() {
    closing = true;
    joinAll();
  }

  void joinAll() {
    for (;;) {
      std::list<Worker> taken;
      {
        std::lock_guard<std::mutex> hold(workersLock);
        taken.swap(workers);
      }
      if (taken.empty()) return;
      for (Worker& worker : taken) worker.thread.join();
    }
  }

  void joinFinished() {
    std::list<Worker> done;
    {
      std::lock_guard<std::mutex> hold(workersLock);
      for (auto it = workers.begin(); it != workers.end();) {
        auto next = std::next(it);
        if (it->finished) done.splice(done.end(), workers, it);
        it = next;
      }
    }
    for (Worker& worker : done) worker.thread.join();
  }
};

Layer& layer() {
  static Layer instance;
  return instance;
}

}  // namespace

void toMain(std::function<void()> fn) {
  if (!fn) return;
  Layer& l = layer();
  {
    std::lock_guard<std::mutex> hold(l.queueLock);
    if (!l.closing) {
      l.queue.push_back(std::move(fn));
      return;
    }
  }
  // Closing: `fn` is destroyed here, unrun, outside the lock (its captures may post again).
}

void after(double seconds, std::function<void()> fn) {
  Layer& l = layer();
  if (l.closing || !fn) return;
  if (std::isnan(seconds)) seconds = 0;
  l.timers.push_back(Timer{l.clock.load()() + seconds, std::move(fn)});
}

void poll() {
  Layer& l = layer();
  l.joinFinished();

  std::vector<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> hold(l.queueLock);
    taken.swap(l.queue);
  }
  // A function that stops the layer leaves the rest of this round unrun, as `stop` promises.
  for (auto& fn : taken) {
    if (l.closing) return;
    fn();
  }

  const double now = l.clock.load()();
  std::vector<Timer> due;
  std::vector<Timer> waiting;
  for (Timer& timer : l.timers) (now >= timer.due ? due : waiting).push_back(std::move(timer));
  l.timers = std::move(waiting);
  std::stable_sort(due.begin(), due.end(),
                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
  for (Timer& timer : due) {
    if (l.closing) return;
    timer.fn();
  }
}

double steadySeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}

double wallSeconds() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(us.count()) / 1e6;
}

void start() {
  Layer& l = layer();
  if (l.started) return;
  // Before any thread: libcurl's global set-up is not thread-safe. Its result is not
  // checked here; a request that then cannot make a handle says "HTTP wouldn't start".
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Transfers run with curl's signal handling off, as threads need; a write to a connection
  // the peer has closed must then fail, not end the program.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
  l.closing = false;
  l.started = true;
}

void stop() {
  Layer& l = layer();
  l.closing = true;
  shutSockets();  // a receive thread blocked on its socket must return before it is joined
  l.joinAll();

  std::vector<std::function<void()>> queued;
  {
    std::lock_guard<std::mutex> hold(l.queueLock);
    queued.swap(l.queue);
  }
  std::vector<Timer> timers;
  timers.swap(l.timers);
  queued.clear();  // destroyed here, on the main thread, unrun
  timers.clear();

  if (l.started) {
    l.started = false;
    curl_global_cleanup();
  }
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name) != 0) return "Linux PC";
  name[sizeof name - 1] = 0;  // a name that fills the buffer comes back unterminated
  return name[0] != 0 ? std::string(name) : std::string("Linux PC");
}

bool spawn(std::function<void()> fn) {
  Layer& l = layer();
  // The task is owned here until its thread takes it, and is destroyed outside the lock when
  // no thread starts.
  auto task = std::make_unique<std::function<void()>>(std::move(fn));
  std::lock_guard<std::mutex> hold(l.workersLock);
  if (!l.started || l.closing || l.refuseThreads) return false;
  l.workers.emplace_back();
  Worker* worker = &l.workers.back();
  std::function<void()>* raw = task.get();
  try {
    worker->thread = std::thread([&l, worker, raw] {
      std::unique_ptr<std::function<void()>> own(raw);
      (*own)();
      own.reset();  // what the task holds ends on this thread, before it counts as finished
      std::lock_guard<std::mutex> mark(l.workersLock);
      worker->finished = true;
    });
  } catch (const std::system_error&) {
    l.workers.pop_back();
    return false;
  }
  task.release();  // now the thread's
  return true;
}

bool closing() {
  return layer().closing;
}

void setClock(double (*now)()) {
  layer().clock = now != nullptr ? now : steadySeconds;
}

void refuseThreads(bool refuse) {
  layer().refuseThreads = refuse;
}

}  // namespace net
