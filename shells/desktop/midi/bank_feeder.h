// Feeds the sound engine the SoundFont banks its scenes name: every 60 steps the world asks the
// engine which banks it wants and loads each from the folder named by ZOKET_BANKS, on a thread
// of its own so no step waits on the disk. The world keeps one for its engine and calls `feed`
// from its step when `due` says so.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vk::sound {
class Engine;
}

namespace zoket {

class BankFeeder {
 public:
  using Environment = std::function<const char*(const char*)>;
  static constexpr int kAskAtOnce = 4;

  // `environment` is read at every `feed` (the program passes `std::getenv`).
  BankFeeder(vk::sound::Engine& engine, Environment environment);
  // Joins the loaders that still run.
  ~BankFeeder();
  BankFeeder(const BankFeeder&) = delete;
  BankFeeder& operator=(const BankFeeder&) = delete;

  // True for the step count, read before the step adds one, on which the world feeds banks:
  // the 2nd step, the 62nd, the 122nd and so on.
  static bool due(std::uint64_t stepsBefore) { return stepsBefore % 60 == 1; }

  // Main thread: asks for the first wanted banks not asked for yet in this run.
  void feed();
  // Names asked for so far, in order; a name is asked once a run, loaded or not.
  const std::vector<std::string>& asked() const { return asked_; }
  // Waits for the loaders started so far.
  void join();

 private:
  static void load(vk::sound::Engine* engine, std::string name, std::string path);

  vk::sound::Engine& engine_;
  Environment environment_;
  std::vector<std::string> asked_;
  std::vector<std::thread> loaders_;
};

}  // namespace zoket
