// The engine's bank list filled from any thread: a bank loader hands over a SoundFont's
// bytes by name, makes the bank's first ready synths on its own thread, and the next apply
// lets samplers of that bank take them up.
#include <mutex>

#include "engine/core/hash.h"
#include "engine/sound/engine_impl.h"
#include "engine/sound/soundfont.h"

namespace vk::sound {

bool Engine::loadBank(const char* name, const void* data, std::uint64_t size) {
  return impl_->loadBank(name, data, size);
}

bool Engine::Impl::loadBank(const char* name, const void* data, std::uint64_t size) {
  if (name == nullptr) return false;
  void* font = loadSoundFont(data, size);
  if (font == nullptr) return false;
  Impl& e = *this;
  const std::uint32_t hash = fnv1a(name);
  auto listed = [&e, hash] {
    for (const Impl::Bank& b : e.banks) {
      if (b.hash == hash) return true;
    }
    return false;
  };
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(e.banksLock);
    known = listed();
  }
  Impl::Bank bank;
  if (!known) {
    // The loader's thread makes the first synths, so samplers need not wait for the worker.
    for (std::size_t i = 0; i < Impl::kReadySynths; ++i) {
      void* synth = makeSoundFontSynth(font, e.rate);
      if (synth != nullptr) bank.ready.push_back(synth);
    }
    std::lock_guard<std::mutex> hold(e.banksLock);
    known = listed();  // another loader of the same name may have come first
    if (!known) {
      bank.hash = hash;
      for (int i = 0; i < kBankNameSize - 1 && name[i] != 0; ++i) bank.name[i] = name[i];
      bank.font = font;
      if (e.stockHeld) e.doomed.insert(e.doomed.end(), bank.ready.begin(), bank.ready.end());
      if (e.stockHeld) bank.ready.clear();
      e.banks.push_back(bank);
    }
  }
  if (known) {
    // The first bank of a name stays.
    for (void* synth : bank.ready) deleteSoundFontSynth(synth);
    closeSoundFont(font);
    return true;
  }
  e.banksChanged.store(1);
  e.workerWake.notify_all();
  return true;
}

}  // namespace vk::sound
