// The engine's bank list filled from any thread: a bank loader hands over a SoundFont's
// bytes by name, and the next apply lets samplers of that bank take it up.
#include <mutex>

#include "engine/core/hash.h"
#include "engine/sound/engine_impl.h"
#include "engine/sound/soundfont.h"

namespace vk::sound {

bool Engine::loadBank(const char* name, const void* data, std::uint64_t size) {
  if (name == nullptr) return false;
  void* font = loadSoundFont(data, size);
  if (font == nullptr) return false;
  const std::uint32_t hash = fnv1a(name);
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(impl_->banksLock);
    for (const Impl::Bank& b : impl_->banks) known = known || b.hash == hash;
    if (!known) {
      Impl::Bank bank;
      bank.hash = hash;
      for (int i = 0; i < kBankNameSize - 1 && name[i] != 0; ++i) bank.name[i] = name[i];
      bank.font = font;
      impl_->banks.push_back(bank);
    }
  }
  if (known) {
    closeSoundFont(font);  // the first bank of a name stays
    return true;
  }
  impl_->banksChanged.store(1);
  return true;
}

}  // namespace vk::sound
