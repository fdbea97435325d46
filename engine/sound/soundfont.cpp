// The SoundFont reader on FluidSynth: a loader of our own serves each bank's bytes from
// memory under a name unique to that load (so FluidSynth's sample cache never mixes two
// banks), and the bank's template synth reads them once to check them and hold the samples.
#include "engine/sound/soundfont.h"

#include <fluidsynth.h>

#include "engine/sound/plugin.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vk::sound {
namespace {

constexpr std::uint64_t kMaxBankSize = 0x7FFFFFFF;
constexpr int kFileNameSize = 32;
constexpr int kPolyphony = 128;
// Brings a note at full velocity, volume and expression back to its sample's own level on
// each side, as measured on FluidSynth for a plain looped sample panned to the centre.
constexpr double kUnityGain = 1.2462;

struct Font {
  std::vector<unsigned char> bytes;
  char file[kFileNameSize] = {};
  mutable unsigned served = 0;  // readers our loader opened on the bytes (under openLock)
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;  // the template
  int presets = 0;
};

// Banks FluidSynth may open by name, while they load or make synths.
std::mutex openLock;
std::vector<const Font*> openable;
unsigned loads = 0;

struct Reader {
  const Font* font = nullptr;
  long long at = 0;
};

void* openBank(const char* name) {
  std::lock_guard<std::mutex> hold(openLock);
  for (const Font* f : openable) {
    if (std::strcmp(f->file, name) == 0) {
      Reader* r = new (std::nothrow) Reader{f, 0};
      if (r != nullptr) ++f->served;
      return r;
    }
  }
  return nullptr;
}

int readBank(void* buffer, fluid_long_long_t count, void* handle) {
  Reader& r = *static_cast<Reader*>(handle);
  const long long size = static_cast<long long>(r.font->bytes.size());
  if (count < 0 || r.at + count > size) return FLUID_FAILED;
  std::memcpy(buffer, r.font->bytes.data() + r.at, static_cast<size_t>(count));
  r.at += count;
  return FLUID_OK;
}

int seekBank(void* handle, fluid_long_long_t offset, int origin) {
  Reader& r = *static_cast<Reader*>(handle);
  const long long size = static_cast<long long>(r.font->bytes.size());
  const long long base = origin == SEEK_CUR ? r.at : origin == SEEK_END ? size : 0;
  const long long to = base + offset;
  if (to < 0 || to > size) return FLUID_FAILED;
  r.at = to;
  return FLUID_OK;
}

fluid_long_long_t tellBank(void* handle) {
  return static_cast<Reader*>(handle)->at;
}

int closeBank(void* handle) {
  delete static_cast<Reader*>(handle);
  return FLUID_OK;
}

void logMusic(int level, const char* text, void*) {
  if (level <= FLUID_WARN) std::fprintf(stderr, "music: %s\n", text);
}

void setLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, logMusic, nullptr);
    }
  });
}

void withdraw(const Font* font) {
  std::lock_guard<std::mutex> hold(openLock);
  for (size_t i = 0; i < openable.size(); ++i) {
    if (openable[i] == font) {
      openable.erase(openable.begin() + static_cast<long>(i));
      return;
    }
  }
}

// Settings every synth of a bank shares: no effects of FluidSynth's own (the engine has its
// own), one thread, nothing locked, every sample in memory from the start.
fluid_settings_t* newSettings(double rate) {
  fluid_settings_t* s = new_fluid_settings();
  if (s == nullptr) return nullptr;
  fluid_settings_setnum(s, "synth.sample-rate", rate);
  fluid_settings_setint(s, "synth.polyphony", kPolyphony);
  fluid_settings_setint(s, "synth.reverb.active", 0);
  fluid_settings_setint(s, "synth.chorus.active", 0);
  fluid_settings_setint(s, "synth.threadsafe-api", 0);
  fluid_settings_setint(s, "synth.lock-memory", 0);
  fluid_settings_setint(s, "synth.cpu-cores", 1);
  fluid_settings_setint(s, "synth.dynamic-sample-loading", 0);
  fluid_settings_setnum(s, "synth.gain", kUnityGain);
  return s;
}

// A synth reading the bank through our loader; its samples come from FluidSynth's cache
// when the template (or another synth of the bank) already read them.
fluid_synth_t* newSynth(const Font& font, fluid_settings_t* settings, int& id) {
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr) return nullptr;
  fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
  if (loader == nullptr) {
    delete_fluid_synth(synth);
    return nullptr;
  }
  fluid_sfloader_set_callbacks(loader, openBank, readBank, seekBank, tellBank, closeBank);
  fluid_synth_add_sfloader(synth, loader);
  id = fluid_synth_sfload(synth, font.file, 1);
  if (id == FLUID_FAILED) {
    delete_fluid_synth(synth);
    return nullptr;
  }
  return synth;
}

struct Player {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

void destroy(Font* font) {
  withdraw(font);
  if (font->synth) delete_fluid_synth(font->synth);
  if (font->settings) delete_fluid_settings(font->settings);
  delete font;
}

}  // namespace

void* loadSoundFont(const void* data, std::uint64_t size) {
  if (data == nullptr || size < 12 || size > kMaxBankSize) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "sfbk", 4) != 0) {
    return nullptr;
  }
  setLog();
  Font* font = new (std::nothrow) Font;
  if (font == nullptr) return nullptr;
  font->bytes.assign(bytes, bytes + size);
  {
    std::lock_guard<std::mutex> hold(openLock);
    // Under a directory that is a device, so no file on disk can ever answer to the name
    // when FluidSynth's own loaders try it after ours refused the bytes.
    std::snprintf(font->file, kFileNameSize, "/dev/null/bank-%u.sf2", ++loads);
    openable.push_back(font);
  }
  font->settings = newSettings(kDefaultRate);
  int id = FLUID_FAILED;
  font->synth = font->settings ? newSynth(*font, font->settings, id) : nullptr;
  fluid_sfont_t* sfont = font->synth ? fluid_synth_get_sfont_by_id(font->synth, id) : nullptr;
  unsigned served = 0;
  {
    std::lock_guard<std::mutex> hold(openLock);
    served = font->served;
  }
  // Only our loader may have served the bank: a bank that came from anywhere else is refused.
  if (sfont == nullptr || served == 0) {
    destroy(font);
    return nullptr;
  }
  fluid_sfont_iteration_start(sfont);
  while (fluid_sfont_iteration_next(sfont) != nullptr) ++font->presets;
  return font;
}

void closeSoundFont(void* font) {
  if (font != nullptr) destroy(static_cast<Font*>(font));
}

int soundFontPresets(const void* font) {
  return font ? static_cast<const Font*>(font)->presets : 0;
}

void* makeSoundFontSynth(const void* font, float rate) {
  if (font == nullptr) return nullptr;
  Player* p = new (std::nothrow) Player;
  if (p == nullptr) return nullptr;
  // Truncated to a whole number; 44100 for a rate nothing here handles.
  p->settings = newSettings(usableRate(rate) ? static_cast<int>(rate) : kDefaultRate);
  int id = FLUID_FAILED;
  p->synth = p->settings ? newSynth(*static_cast<const Font*>(font), p->settings, id) : nullptr;
  if (p->synth == nullptr) {
    deleteSoundFontSynth(p);
    return nullptr;
  }
  // As the sampler has always sounded: linear interpolation on every channel.
  fluid_synth_set_interp_method(p->synth, -1, FLUID_INTERP_LINEAR);
  return p;
}

void deleteSoundFontSynth(void* synth) {
  if (synth == nullptr) return;
  Player* p = static_cast<Player*>(synth);
  if (p->synth) delete_fluid_synth(p->synth);
  if (p->settings) delete_fluid_settings(p->settings);
  delete p;
}

void* soundFontSynthOf(void* synth) {
  return synth ? static_cast<Player*>(synth)->synth : nullptr;
}

}  // namespace vk::sound
