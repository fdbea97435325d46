// The main thread's side of the sound engine: building a routing graph from a mixer setup,
// resolving each slot to a plugin instance (kept across applies while its place, plugin and
// bank stay), sending only the parameter values that changed, and collecting the graphs and
// plugins the audio side can no longer reach.
#include <cstring>
#include <string_view>

#include "engine/core/hash.h"
#include "engine/sound/engine_impl.h"
#include "engine/sound/factories.h"

namespace vk::sound {
namespace {

constexpr std::uint32_t kStripEffectBase = 16777619u;
constexpr std::uint32_t kBusKeyMark = 0xB05;
constexpr std::uint32_t kGroupKeyMark = 0x6E0;
constexpr std::uint32_t kSlotSpread = 0x9E3779B1u;

// The 0-based position of the choice of `choices` ("a|b|c") whose name hashes to `hash`,
// or -1.
int choicePosition(const char* choices, std::uint32_t hash) {
  int position = 0;
  const char* start = choices;
  for (const char* c = choices;; ++c) {
    if (*c == '|' || *c == 0) {
      if (fnv1a(std::string_view(start, static_cast<std::size_t>(c - start))) == hash) {
        return position;
      }
      if (*c == 0) return -1;
      ++position;
      start = c + 1;
    }
  }
}

// A scene's parameter value as the floats a plugin takes (at most 32); 0 when it gives
// nothing, which for names means some hash matched no choice.
int valuesOf(const ParamValue& value, const ParamInfo& param, float* out) {
  const int n = value.count < kMaxValues ? value.count : kMaxValues;
  if (n == 0) return 0;
  if (value.kind == ParamValue::kNumbers) {
    for (int i = 0; i < n; ++i) {
      const auto q12 = value.values != nullptr ? static_cast<std::int32_t>(value.values[i]) : 0;
      out[i] = static_cast<float>(q12) / 4096.0f;
    }
    return n;
  }
  if (value.kind != ParamValue::kNames || param.choices == nullptr || value.values == nullptr) {
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    const int position = choicePosition(param.choices, value.values[i]);
    if (position < 0) return 0;
    out[i] = static_cast<float>(position);
  }
  return n;
}

bool sameValues(const Engine::Impl::Owned& record, int index, const float* values, int n) {
  if (record.counts[index] != n) return false;
  for (int i = 0; i < n; ++i) {
    if (record.values[index][i] != values[i]) return false;
  }
  return true;
}

void store(Engine::Impl::Owned& record, int index, const float* values, int n) {
  record.counts[index] = static_cast<std::uint8_t>(n);
  for (int i = 0; i < n; ++i) record.values[index][i] = values[i];
}

}  // namespace

void Engine::Impl::postParams(Owned& record, int index, const float* values, int count) {
  int offset = 0;
  do {
    const int n = count - offset < kParamChunk ? count - offset : kParamChunk;
    Message m;
    m.kind = Message::kParams;
    m.params.count = static_cast<std::uint8_t>(n);
    m.params.offset = static_cast<std::uint8_t>(offset);
    m.params.last = offset + n >= count ? 1 : 0;
    m.params.index = static_cast<std::int16_t>(index);
    m.params.plugin = record.plugin;
    for (int i = 0; i < n; ++i) m.params.values[i] = values[offset + i];
    if (!push(m)) {
      // The plugin keeps whatever it had; make sure the next apply sends it again.
      ++dropped;
      record.counts[index] = kUnsure;
      return;
    }
    offset += n;
  } while (offset < count);
}

Plugin* Engine::Impl::resolve(std::uint32_t key, std::uint32_t nameHash, std::uint32_t bank,
                              const ParamValue* given, int givenCount, std::uint8_t kind) {
  // 1. The catalogue entry; a missing or mismatched instrument plays as the sampler.
  const PluginInfo* info = findPlugin(nameHash);
  if (info == nullptr || info->kind != kind) {
    if (kind == PluginInfo::kEffect) return nullptr;
    info = &kSamplerInfo;
  }
  const std::uint32_t pluginHash = fnv1a(info->name);

  // 2. A sampler plays its bank only with a synth from the bank's stock: one that got none
  // (made before its bank, or while the stock was empty) stays until a synth is ready, and
  // is then replaced by a fresh instance that takes it. It retires with the old graph.
  const bool sampler = info == &kSamplerInfo;
  const bool ready = sampler && synthReady(bank);

  // 3. The instance that served this place, if any.
  Owned* record = nullptr;
  for (Owned& o : owned) {
    if ((o.retired == 0 || o.retired == kDeciding) && o.key == key && o.nameHash == pluginHash &&
        o.bank == bank && (o.bankLoaded == 1 || !ready)) {
      record = &o;
    }
  }

  // 4. Otherwise a new one, at the current quality.
  const bool made = record == nullptr;
  if (made) {
    Context c = context;
    c.quality = quality.load();
    c.bank = bank;
    Owned o;
    o.key = key;
    o.nameHash = pluginHash;
    o.bank = bank;
    o.plugin = info->create(c);
    o.bankLoaded = sampler && samplerPlaysBank(o.plugin) ? 1 : 0;
    o.info = info;
    owned.push_back(o);
    record = &owned.back();
  }

  // 5. The given values; a fresh instance takes them now, a playing one by message and only
  // when they changed.
  const int params = info->count < kMaxParams ? info->count : kMaxParams;
  std::uint32_t present = 0;
  float floats[kMaxValues];
  for (int v = 0; v < givenCount && params > 0; ++v) {
    int index = -1;
    for (int p = 0; p < params && index < 0; ++p) {
      if (fnv1a(info->params[p].name) == given[v].name) index = p;
    }
    if (index < 0) continue;
    const int n = valuesOf(given[v], info->params[index], floats);
    if (n == 0) continue;
    present |= 1u << index;
    if (made) {
      store(*record, index, floats, n);
      record->plugin->set(index, floats, n);
    } else if (!sameValues(*record, index, floats, n)) {
      store(*record, index, floats, n);
      postParams(*record, index, floats, n);
    }
  }

  // 6. Parameters no longer given return to their defaults.
  for (int p = 0; p < params; ++p) {
    if ((present & (1u << p)) != 0 || record->counts[p] == 0) continue;
    record->counts[p] = 0;
    if (made) {
      record->plugin->set(p, floats, 0);
    } else {
      postParams(*record, p, floats, 0);
    }
  }

  // 7.
  record->retired = 0;
  return record->plugin;
}

void Engine::Impl::want(std::uint32_t bankHash, const char* name) {
  char cut[kBankNameSize] = {};
  // The name may fill its whole array without a NUL; it is cut to 31 characters.
  std::size_t n = 0;
  while (n < kBankNameSize - 1 && name[n] != 0) ++n;
  std::memcpy(cut, name, n);
  for (int i = 0; i < wantedCount; ++i) {
    if (std::strcmp(wanted[i].name, cut) == 0) return;
  }
  if (wantedCount == kMaxStrips) return;
  wanted[wantedCount].hash = bankHash;
  std::memcpy(wanted[wantedCount].name, cut, kBankNameSize);
  ++wantedCount;
}

void Engine::Impl::apply(const Setup& setup) {
  // 1, 2.
  collect();
  Graph* graph = new Graph;
  graph->serial = ++graphCount;

  // 3. Every instance the newest graph plays is undecided until this graph claims it.
  for (Owned& o : owned) {
    if (o.retired == 0) o.retired = kDeciding;
  }
  wantedCount = 0;

  // The effects of one strip, bus or group, keyed by their owner, their entity and slot.
  auto effects = [this](std::uint32_t base, const EffectSetup* given, int count, Slot* slots,
                        std::int32_t& slotCount) {
    const int n = count < kMaxEffects ? count : kMaxEffects;
    for (int j = 0; j < n; ++j) {
      const EffectSetup& e = given[j];
      const std::uint32_t key = base ^ e.entity ^ (static_cast<std::uint32_t>(j + 1) * kSlotSpread);
      const int values = e.paramCount < kMaxParamValues ? e.paramCount : kMaxParamValues;
      Plugin* plugin = resolve(key, e.effect, 0, e.params, values, PluginInfo::kEffect);
      if (plugin != nullptr) slots[slotCount++] = {static_cast<Effect*>(plugin), e.bypass};
    }
  };

  // 4. Strips.
  const int strips = setup.stripCount < kMaxStrips ? setup.stripCount : kMaxStrips;
  for (int i = 0; i < strips; ++i) {
    const StripSetup& s = setup.strips[i];
    Strip& g = graph->strips[graph->stripCount++];
    const int values = s.paramCount < kMaxParamValues ? s.paramCount : kMaxParamValues;
    g.instrument = static_cast<Instrument*>(resolve(s.entity * 31u + 7u, s.instrument, s.bank,
                                                    s.params, values, PluginInfo::kInstrument));
    g.entity = s.entity;
    g.volume = s.volume;
    g.pan = s.pan;
    g.mute = s.mute;
    g.bus = s.bus;
    g.send = s.send;
    g.direct = s.direct;
    g.group = s.group;
    effects(s.entity * kStripEffectBase, s.effects, s.effectCount, g.effects, g.effectCount);
    const PluginInfo* named = findPlugin(s.instrument);
    if ((named == nullptr || named == &kSamplerInfo) && s.bankName[0] != 0 &&
        !listedWithFont(s.bank)) {
      want(s.bank, s.bankName);
    }
  }

  // 5. Buses.
  const int buses = setup.busCount < kMaxBuses ? setup.busCount : kMaxBuses;
  for (int i = 0; i < buses; ++i) {
    const BusSetup& b = setup.buses[i];
    Bus& g = graph->buses[graph->busCount++];
    g.volume = b.volume;
    g.group = b.group;
    effects((b.entity ^ kBusKeyMark) * kStripEffectBase, b.effects, b.effectCount, g.effects,
            g.effectCount);
  }

  // 6. Groups.
  const int groups = setup.groupCount < kMaxGroups ? setup.groupCount : kMaxGroups;
  for (int i = 0; i < groups; ++i) {
    const GroupSetup& s = setup.groups[i];
    Group& g = graph->groups[graph->groupCount++];
    g.volume = s.volume;
    effects((s.entity ^ kGroupKeyMark) * kStripEffectBase, s.effects, s.effectCount, g.effects,
            g.effectCount);
  }

  // 7. A setup without groups still sounds.
  if (graph->groupCount == 0) graph->groupCount = 1;

  // 8. What this graph did not claim retires with it.
  for (Owned& o : owned) {
    if (o.retired == kDeciding) o.retired = graph->serial;
  }

  // 9. No room: the graph goes, and the instances the current graph still plays stay live
  // so that the next apply finds them again.
  Message m;
  m.kind = Message::kGraph;
  m.graph = graph;
  if (inFlight >= kMaxInFlight || !push(m)) {
    ++dropped;
    for (Owned& o : owned) {
      if (o.retired == graph->serial) o.retired = 0;
    }
    delete graph;
    return;
  }

  // 10.
  ++inFlight;
  latest = graph;
  appliedSerial = setup.serial;
  banksChanged.store(0);
}

void Engine::Impl::collect() {
  std::uint32_t r = retiredRead.load(std::memory_order_relaxed);
  const std::uint32_t w = retiredWrite.load(std::memory_order_acquire);
  if (r == w) return;
  std::uint32_t largest = 0;
  for (; r != w; ++r) {
    Graph* g = retired[r & (kRetiredSize - 1)];
    if (g->serial > largest) largest = g->serial;
    if (g != latest) delete g;
    --inFlight;
  }
  retiredRead.store(r, std::memory_order_release);

  // Instances retired by a graph at or before the newest one handed back are out of the
  // audio side's reach.
  for (std::size_t i = 0; i < owned.size();) {
    Owned& o = owned[i];
    if (o.retired >= 1 && o.retired <= largest) {
      delete o.plugin;
      o = owned.back();
      owned.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace vk::sound
