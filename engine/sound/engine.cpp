// The sound engine's facade and life: construction with its master limiter, the teardown
// that frees every graph and plugin once, the main thread's messages (tick, events, volume),
// the bank list and the statistics. Apply lives in engine_apply.cpp, rendering in
// engine_render.cpp.
#include "engine/sound/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/core/hash.h"
#include "engine/sound/channels.h"
#include "engine/sound/engine_impl.h"
#include "engine/sound/soundfont.h"

namespace vk::sound {
namespace {

double steadySeconds(void*) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

}  // namespace

Engine::Impl::Impl(float frameRate, Quality level)
    : rate(usableRate(frameRate) ? frameRate : kDefaultRate),
      refused(!usableRate(frameRate)),
      ceiling(level),
      loadClock(steadySeconds),
      quality(level) {
  context = {rate, level, this, 0};
  limiter = static_cast<Effect*>(kLimiterInfo.create(context));
  owned.reserve(256);
  worker = std::thread([this] { work(); });
}

Engine::Impl::~Impl() {
  // Every distinct graph once: the current one, those handed back and not yet collected,
  // and those still waiting in the message ring (the latest is one of the last two kinds
  // unless it is the current one).
  std::vector<Graph*> graphs;
  if (current != nullptr) graphs.push_back(current);
  for (std::uint32_t r = retiredRead.load(), w = retiredWrite.load(); r != w; ++r) {
    graphs.push_back(retired[r & (kRetiredSize - 1)]);
  }
  for (std::uint32_t r = ringRead.load(), w = ringWrite.load(); r != w; ++r) {
    const Message& m = ring[r & (kRingSize - 1)];
    if (m.kind == Message::kGraph) graphs.push_back(m.graph);
  }
  if (latest != nullptr) graphs.push_back(latest);
  std::sort(graphs.begin(), graphs.end());
  graphs.erase(std::unique(graphs.begin(), graphs.end()), graphs.end());
  for (Graph* g : graphs) delete g;

  for (Owned& o : owned) delete o.plugin;
  delete limiter;
  // The samplers handed their synths to the worker, which deletes them before it ends.
  stopWorker();
  // Banks last: their stocks, then the templates holding the samples.
  for (Bank& b : banks) {
    for (void* synth : b.ready) deleteSoundFontSynth(synth);
    closeSoundFont(b.font);
  }
}

void Engine::Impl::stopWorker() {
  {
    std::lock_guard<std::mutex> hold(banksLock);
    stopping = true;
  }
  workerWake.notify_all();
  if (worker.joinable()) worker.join();
}

void* Engine::Impl::takeSynth(std::uint32_t bankHash) {
  void* synth = nullptr;
  {
    std::lock_guard<std::mutex> hold(banksLock);
    for (Bank& b : banks) {
      if (b.hash != bankHash || b.font == nullptr) continue;
      if (!b.ready.empty()) {
        synth = b.ready.back();
        b.ready.pop_back();
      }
      b.failed = 0;
    }
  }
  workerWake.notify_all();
  return synth;
}

void Engine::Impl::dropSynth(void* synth) {
  {
    std::lock_guard<std::mutex> hold(banksLock);
    doomed.push_back(synth);
  }
  workerWake.notify_all();
}

bool Engine::Impl::synthReady(std::uint32_t bankHash) const {
  std::lock_guard<std::mutex> hold(banksLock);
  for (const Bank& b : banks) {
    if (b.hash == bankHash && !b.ready.empty()) return true;
  }
  return false;
}

void Engine::Impl::work() {
  std::unique_lock<std::mutex> hold(banksLock);
  for (;;) {
    if (!doomed.empty()) {
      std::vector<void*> going;
      going.swap(doomed);
      hold.unlock();
      for (void* synth : going) deleteSoundFontSynth(synth);
      hold.lock();
      continue;
    }
    if (stopping) return;
    const Bank* low = nullptr;
    for (const Bank& b : banks) {
      if (!stockHeld && low == nullptr && b.font != nullptr && b.failed == 0 &&
          b.ready.size() < kReadySynths) {
        low = &b;
      }
    }
    if (low == nullptr) {
      workerWake.wait(hold);
      continue;
    }
    // Made without the lock: it takes tens of milliseconds, and the list may grow meanwhile.
    const std::uint32_t hash = low->hash;
    const void* font = low->font;
    hold.unlock();
    void* synth = makeSoundFontSynth(font, rate);
    hold.lock();
    for (Bank& b : banks) {
      if (b.hash != hash) continue;
      if (synth == nullptr) {
        b.failed = 1;
      } else if (!stockHeld) {
        // A bank whose samplers play basic for want of a synth: the next apply takes it up.
        if (b.ready.empty()) banksChanged.store(1);
        b.ready.push_back(synth);
        synth = nullptr;
      }
    }
    if (synth != nullptr) doomed.push_back(synth);
  }
}

void* Engine::Impl::find(std::uint32_t bankHash) const {
  std::lock_guard<std::mutex> hold(banksLock);
  for (const Bank& b : banks) {
    if (b.hash == bankHash) return b.font;
  }
  return nullptr;
}

bool Engine::Impl::listedWithFont(std::uint32_t bankHash) const {
  return find(bankHash) != nullptr;
}

std::uint32_t Engine::Impl::ringFree() const {
  return kRingSize -
         (ringWrite.load(std::memory_order_relaxed) - ringRead.load(std::memory_order_acquire));
}

bool Engine::Impl::push(const Message& message) {
  const std::uint32_t w = ringWrite.load(std::memory_order_relaxed);
  if (w - ringRead.load(std::memory_order_acquire) >= kRingSize) return false;
  ring[w & (kRingSize - 1)] = message;
  ringWrite.store(w + 1, std::memory_order_release);
  return true;
}

// ---- Facade ----

Engine::Engine(float rate, Quality quality) : impl_(new Impl(rate, quality)) {}

bool Engine::refused() const {
  return impl_->refused;
}

Engine::~Engine() {
  delete impl_;
}

std::uint32_t Engine::serial() const {
  return impl_->banksChanged.load() != 0 ? 0 : impl_->appliedSerial;
}

void Engine::apply(const Setup& setup) {
  impl_->apply(setup);
}

void Engine::tick(std::uint32_t sceneTick, float rate) {
  Impl& e = *impl_;
  e.collect();
  ++e.stepCount;
  Impl::Message m;
  m.kind = Impl::Message::kTick;
  m.tick = {sceneTick, e.stepCount, rate};
  if (!e.push(m)) ++e.dropped;
}

void Engine::post(const MidiEvent* events, int count) {
  if (events == nullptr) return;
  Impl& e = *impl_;
  for (int i = 0; i < count; ++i) {
    const MidiEvent& event = events[i];
    if ((event.flags & (kMidiInternal | kMidiSilent)) != 0) continue;
    // Note-ons leave the last entries to note-offs and controllers, so nothing hangs.
    if (isNoteOn(event) && e.ringFree() < Impl::kNoteOnRoom) {
      ++e.dropped;
      continue;
    }
    Impl::Message m;
    m.kind = Impl::Message::kMidi;
    m.midi = event;
    if (!e.push(m)) ++e.dropped;
  }
}

void Engine::setVolume(float volume) {
  Impl::Message m;
  m.kind = Impl::Message::kVolume;
  m.volume = volume;
  if (!impl_->push(m)) ++impl_->dropped;
}

void Engine::setAdaptive(bool on) {
  impl_->adaptive.store(on ? 1 : 0);
}

void Engine::setQuality(Quality quality) {
  impl_->ceiling.store(quality);
  if (quality < impl_->quality.load()) impl_->quality.store(quality);
}

void Engine::setLoadClock(LoadClock clock, void* user) {
  impl_->loadClock = clock != nullptr ? clock : steadySeconds;
  impl_->loadUser = user;
}

bool Engine::hasBank(const char* name) const {
  return name != nullptr && impl_->listedWithFont(fnv1a(name));
}

int Engine::readySynths(const char* name) const {
  return impl_->readySynths(name);
}

void Engine::holdStock(bool hold) {
  impl_->holdStock(hold);
}

int Engine::Impl::readySynths(const char* name) const {
  if (name == nullptr) return 0;
  const std::uint32_t hash = fnv1a(name);
  std::lock_guard<std::mutex> hold(banksLock);
  for (const Bank& b : banks) {
    if (b.hash == hash) return static_cast<int>(b.ready.size());
  }
  return 0;
}

void Engine::Impl::holdStock(bool hold) {
  {
    std::lock_guard<std::mutex> locked(banksLock);
    stockHeld = hold;
    for (Bank& b : banks) {
      if (hold) doomed.insert(doomed.end(), b.ready.begin(), b.ready.end());
      if (hold) b.ready.clear();
      b.failed = 0;
    }
  }
  workerWake.notify_all();
}

int Engine::wantedBanks(char (*names)[32], int max) const {
  const Impl& e = *impl_;
  if (names == nullptr || max <= 0) return 0;
  int written = 0;
  for (int i = 0; i < e.wantedCount && written < max; ++i) {
    const Impl::Wanted& w = e.wanted[i];
    if (e.listedWithFont(w.hash)) continue;
    std::memcpy(names[written], w.name, kBankNameSize);
    names[written][kBankNameSize - 1] = 0;
    ++written;
  }
  return written;
}

Engine::Stats Engine::stats() const {
  const Impl& e = *impl_;
  Stats s;
  s.strips = e.statStrips.load(std::memory_order_relaxed);
  s.voices = e.statVoices.load(std::memory_order_relaxed);
  s.load = e.statLoad.load(std::memory_order_relaxed);
  s.quality = e.quality.load(std::memory_order_relaxed);
  s.delivered = e.delivered.load(std::memory_order_relaxed);
  s.dropped = e.dropped.load(std::memory_order_relaxed);
  s.late = e.late.load(std::memory_order_relaxed);
  s.serial = e.appliedSerial;
  return s;
}

void Engine::render(float* left, float* right, int frames) {
  // An engine made at a rate nothing here handles is refused: it adds no sound at all.
  if (impl_->refused) return;
  impl_->render(left, right, frames);
}

}  // namespace vk::sound
