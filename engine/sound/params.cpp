// The parameter store shared by every built-in plugin: defaults from the plugin's table,
// and the one `set` body that clamps numbers and leaves choice positions as given.
#include "engine/sound/plugin.h"

namespace vk::sound::dsp {

void Params::init(const PluginInfo& plugin) {
  info = &plugin;
  const int used = plugin.count < kMaxParams ? plugin.count : kMaxParams;
  for (int i = 0; i < used; ++i) {
    for (float& v : values[i]) v = plugin.params[i].defaultValue;
    counts[i] = 0;
  }
}

void Params::set(int index, const float* given, int count) {
  if (info == nullptr || index < 0 || index >= kMaxParams || index >= info->count) return;
  if (count < 0 || (count > 0 && given == nullptr)) return;
  const ParamInfo& param = info->params[index];
  const int n = count < kMaxValues ? count : kMaxValues;
  counts[index] = static_cast<std::uint8_t>(n);
  if (n == 0) {
    values[index][0] = param.defaultValue;
    return;
  }
  for (int i = 0; i < n; ++i) {
    float v = given[i];
    if (param.choices == nullptr) v = v < param.min ? param.min : v > param.max ? param.max : v;
    values[index][i] = v;
  }
}

}  // namespace vk::sound::dsp
