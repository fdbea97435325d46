// The factories of the built-in plugins, which the catalogue's descriptions point to. Each
// gives a new instance made for the context; the engine owns and deletes it.
#pragma once

#include "engine/sound/plugin.h"

namespace vk::sound {

Plugin* createSampler(const Context& context);
Plugin* createFm(const Context& context);
Plugin* createChip(const Context& context);
Plugin* createBasic(const Context& context);
Plugin* createReverb(const Context& context);
Plugin* createSnes(const Context& context);
Plugin* createLofi(const Context& context);
Plugin* createDelay(const Context& context);
Plugin* createFilter(const Context& context);
Plugin* createChorus(const Context& context);
Plugin* createCompressor(const Context& context);
Plugin* createLimiter(const Context& context);

// Whether an instance the sampler's factory made plays its bank (it got a synth) rather than
// the basic instrument.
bool samplerPlaysBank(const Plugin* sampler);

}  // namespace vk::sound
