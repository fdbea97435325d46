// The audio thread's side of the sound engine: taking messages from the ring, placing each
// event on the frame its scene tick maps to, mixing strips, buses and groups in sub-blocks
// cut at event frames, the master limiter and volume, and quality adaptation under load.
// Nothing here allocates, frees or locks.
#include <cmath>

#include "engine/sound/denormals.h"
#include "engine/sound/engine_impl.h"

namespace vk::sound {
namespace {

// The frame a tick maps to is one tick of frames plus this many frames after the clock at which
// the audio thread took the tick.
constexpr double kLatencyFrames = 512;
constexpr double kRecentre = 64;      // clock drift is taken in by 1/64 a tick
constexpr double kReanchorTicks = 4;  // errors beyond this many ticks re-anchor at once
// Each frame moves volumeNow 0.2% of the way to volumeTarget. After about 500 frames a step is
// about 63% done, since 0.998^500 ≈ e^-1.
constexpr float kVolumeGlide = 0.002f;
// load is a running average. Each render keeps 95% of it and adds 5% of this block's ratio of time
// spent to time played.
constexpr double kLoadKeep = 0.95;
// Above kLoadHeavy, adapt drops one quality level. Below kLoadEasy, held for kCalmSeconds, it
// raises one.
constexpr double kLoadHeavy = 0.6;
constexpr double kLoadEasy = 0.25;
// After any change of level, adapt skips this many seconds' worth of blocks.
constexpr double kHoldSeconds = 2;
constexpr double kCalmSeconds = 5;

void clear(float* buffer, int frames) {
  for (int i = 0; i < frames; ++i) buffer[i] = 0;
}

void addScaled(float* into, const float* from, float gain, int frames) {
  for (int i = 0; i < frames; ++i) into[i] += from[i] * gain;
}

// Slots run in index order, each in place on the same buffers. A slot with a nonzero bypass is
// skipped.
template <typename Slots>
void runEffects(const Slots& slots, int count, float* left, float* right, int frames) {
  for (int i = 0; i < count; ++i) {
    if (slots[i].bypass == 0) slots[i].effect->process(left, right, frames);
  }
}

}  // namespace

void Engine::Impl::render(float* left, float* right, int frames) {
  if (frames < 1 || left == nullptr || right == nullptr) return;
  FlushDenormals flush;
  const double started = loadClock(loadUser);

  // 1.
  take();

  // 2. Sub-blocks of at most 256 frames, each ending where the next event is due.
  for (int done = 0; done < frames;) {
    // n is at most kSubBlock and never past the end of the block.
    int n = frames - done < kSubBlock ? frames - done : kSubBlock;
    // The queue is sorted, so the first event still in the future ends the loop. Every event
    // before it is delivered now. For example, with clock at 1000, an event at 1100 and n at 256,
    // n becomes 100, so the next sub-block starts on that event's frame.
    while (scheduledCount > 0) {
      const Timed& t = scheduled[scheduledFirst];
      if (t.at > clock) {
        if (t.at - clock < static_cast<std::uint64_t>(n)) n = static_cast<int>(t.at - clock);
        break;
      }
      const MidiEvent event = t.event;
      // Only an event reaching the head more than kLateFrames after its frame counts as late.
      // Events scheduled for "now" are not.
      const bool wasLate = t.at + kLateFrames < clock;
      ++scheduledFirst;
      --scheduledCount;
      ++delivered;
      if (wasLate) ++late;
      // With no graph, or a target past the strip count, the event is still counted delivered but
      // reaches no instrument.
      if (current != nullptr && event.target < current->stripCount) {
        current->strips[event.target].instrument->midi(event);
      }
    }
    // An empty queue starts again at 0, so schedule seldom needs to compact.
    if (scheduledCount == 0) scheduledFirst = 0;
    // mix adds into the output at offset done; it does not overwrite.
    mix(left + done, right + done, n);
    // clock counts frames rendered, the same unit as the frames events are scheduled at.
    clock += static_cast<std::uint64_t>(n);
    done += n;
  }

  // 3.
  const double took = loadClock(loadUser) - started;
  // Example at 48000 Hz: 512 frames play in about 10.67 ms. If rendering took 5.33 ms the ratio is
  // 0.5, and load moves 5% of the way toward 0.5.
  load = load * kLoadKeep + took / (frames / static_cast<double>(rate)) * (1 - kLoadKeep);
  statLoad.store(static_cast<float>(load), std::memory_order_relaxed);
  statStrips.store(current != nullptr ? current->stripCount : 0, std::memory_order_relaxed);

  // 4.
  adapt(frames);
}

void Engine::Impl::take() {
  // Only this thread writes ringRead, so a relaxed load is enough. The acquire on ringWrite makes
  // every message before w visible. The indices wrap as unsigned values, and masking requires
  // kRingSize to be a power of two.
  std::uint32_t r = ringRead.load(std::memory_order_relaxed);
  const std::uint32_t w = ringWrite.load(std::memory_order_acquire);
  for (; r != w; ++r) {
    const Message& m = ring[r & (kRingSize - 1)];
    switch (m.kind) {
      case Message::kMidi:
        schedule(m.midi);
        break;
      case Message::kTick: {
        lastTick = m.tick.tick;
        lastStep = m.tick.step;
        playRate = m.tick.rate;
        // For a rate that is zero, negative or NaN, the tick's values are stored but the anchor is
        // not touched.
        if (!(m.tick.rate > 0)) break;
        const double f = rate / 60.0;  // frames a tick
        const double target = static_cast<double>(clock) + f + kLatencyFrames;
        // The first tick with a positive rate sets the anchor. Without the adaptive flag, the
        // anchor is never moved after that.
        if (synced == 0) {
          synced = 1;
          anchorStep = m.tick.step;
          anchorAt = target;
        } else if (adaptive.load(std::memory_order_relaxed) != 0) {
          const double steps =
              static_cast<double>(static_cast<std::int64_t>(m.tick.step) - anchorStep);
          // error is where this tick landed minus where the anchor predicts it. Example: with f at
          // 800, anchorAt 10000, 5 steps on and target 14064, the prediction is 14000. The error
          // of 64 is under 4 × 800, so anchorAt moves up by 1.
          const double error = target - (anchorAt + steps * f);
          if (std::fabs(error) > kReanchorTicks * f) {
            anchorStep = m.tick.step;
            anchorAt = target;
          } else {
            anchorAt += error / kRecentre;
          }
        }
        break;
      }
      case Message::kGraph: {
        // The new graph's instruments take the current quality level. Its effects are not told
        // here.
        Graph* previous = current;
        current = m.graph;
        const Quality level = quality.load(std::memory_order_relaxed);
        for (int i = 0; i < current->stripCount; ++i) current->strips[i].instrument->quality(level);
        if (previous != nullptr) {
          // The old graph is passed to the retired ring, with a release store so its reader sees
          // the pointer. When that ring holds kRetiredSize entries, nothing is posted.
          const std::uint32_t rw = retiredWrite.load(std::memory_order_relaxed);
          if (rw - retiredRead.load(std::memory_order_acquire) < kRetiredSize) {
            retired[rw & (kRetiredSize - 1)] = previous;
            retiredWrite.store(rw + 1, std::memory_order_release);
          }
        }
        break;
      }
      case Message::kParams: {
        const ParamsMessage& p = m.params;
        // Values may come over several messages. Offset 0 starts a new gathering, anything past
        // kMaxValues is dropped, and the message with last set hands the whole area to the plugin.
        if (p.offset == 0) areaCount = 0;
        for (int i = 0; i < p.count && areaCount < kMaxValues; ++i) area[areaCount++] = p.values[i];
        if (p.last != 0) p.plugin->set(p.index, area, areaCount);
        break;
      }
      case Message::kVolume:
        volumeTarget = m.volume;
        break;
    }
  }
  // The release store tells the writer these slots have been read and may be reused.
  ringRead.store(r, std::memory_order_release);
}

// This drops every queued event and resets each instrument, each effect on strips, buses and
// groups, and the limiter. It runs when schedule sees status 0xFF.
void Engine::Impl::panic() {
  scheduledFirst = 0;
  scheduledCount = 0;
  if (current != nullptr) {
    auto resetSlots = [](const Slot* slots, int count) {
      for (int i = 0; i < count; ++i) slots[i].effect->reset();
    };
    for (int i = 0; i < current->stripCount; ++i) {
      current->strips[i].instrument->reset();
      resetSlots(current->strips[i].effects, current->strips[i].effectCount);
    }
    for (int i = 0; i < current->busCount; ++i) {
      resetSlots(current->buses[i].effects, current->buses[i].effectCount);
    }
    for (int i = 0; i < current->groupCount; ++i) {
      resetSlots(current->groups[i].effects, current->groups[i].effectCount);
    }
  }
  limiter->reset();
}

void Engine::Impl::schedule(const MidiEvent& event) {
  if (event.status == 0xFF) {
    panic();
    return;
  }

  // 1, 2. The frame the event's scene time maps to, never before now.
  std::uint64_t at = clock;
  // Before the first tick, or while the play rate is not positive, events are placed at the
  // current frame.
  if (synced != 0 && playRate > 0) {
    // The fraction is in 1/65536 of a tick, and dividing by playRate turns ticks into steps.
    // Example: lastStep 100, 3 ticks on, fraction 32768, playRate 2 gives x = 100 + 3.5 / 2 =
    // 101.75.
    const double ticks = static_cast<double>(static_cast<std::int64_t>(event.tick) - lastTick);
    const double x = lastStep + (ticks + event.fraction / 65536.0) / playRate;
    const double f = rate / 60.0;
    const double position = adaptive.load(std::memory_order_relaxed) != 0
                                ? anchorAt + (x - anchorStep) * f
                                : x * f + f + kLatencyFrames;
    // A position at or before now keeps at equal to clock, so no event lands in the past.
    if (position > static_cast<double>(clock)) {
      // Far-future times saturate rather than wrap.
      at = position < 1.8e19 ? static_cast<std::uint64_t>(position) : ~std::uint64_t{0};
    }
  }

  // 3. Kept in time order; equal times keep their posting order.
  if (scheduledCount == kMaxScheduled) {
    ++dropped;
    return;
  }
  // When the tail reaches the end of the array, the live entries move down to index 0.
  if (scheduledFirst + scheduledCount == kMaxScheduled) {
    for (int i = 0; i < scheduledCount; ++i) scheduled[i] = scheduled[scheduledFirst + i];
    scheduledFirst = 0;
  }
  // Insertion walks back from the tail and shifts only entries with later frames. Events that
  // arrive in time order are placed at once.
  int place = scheduledFirst + scheduledCount;
  while (place > scheduledFirst && scheduled[place - 1].at > at) {
    scheduled[place] = scheduled[place - 1];
    --place;
  }
  scheduled[place].at = at;
  scheduled[place].event = event;
  ++scheduledCount;
}

void Engine::Impl::mix(float* left, float* right, int frames) {
  // With no graph, the output buffers are left as they were.
  if (current == nullptr) return;
  const Graph& g = *current;

  // 1.
  for (int i = 0; i < g.groupCount; ++i) {
    // Group and bus sums are cleared first, because strips add into them.
    clear(groupBuffers[i][0], frames);
    clear(groupBuffers[i][1], frames);
  }
  for (int i = 0; i < g.busCount; ++i) {
    clear(busBuffers[i][0], frames);
    clear(busBuffers[i][1], frames);
  }

  // 2. Strips: their instrument and effects, then the direct path and the send.
  std::int32_t voices = 0;
  for (int i = 0; i < g.stripCount; ++i) {
    const Strip& s = g.strips[i];
    float* l = stripBuffers[i][0];
    float* r = stripBuffers[i][1];
    clear(l, frames);
    clear(r, frames);
    voices += s.instrument->voices();
    s.instrument->render(l, r, frames);
    // Muted strips still render and run their effects, so their state moves on. Mute only stops
    // what is sent onward.
    runEffects(s.effects, s.effectCount, l, r, frames);
    if (s.mute != 0) continue;
    // Equal power, unity at the centre; a pan past either side counts as that side.
    const float pan = s.pan < -1 ? -1 : s.pan > 1 ? 1 : s.pan;
    // Examples: pan 0 gives 1 on each side. Pan 1 gives 0 left and about 1.414 right. Pan -0.5
    // gives about 1.225 left and 0.707 right.
    const float gainLeft = std::sqrt((1 - pan) / 2) * std::sqrt(2.0f);
    const float gainRight = std::sqrt((1 + pan) / 2) * std::sqrt(2.0f);
    // A group index out of range falls back to group 0.
    const int group = s.group >= 0 && s.group < g.groupCount ? s.group : 0;
    // The direct path is taken only when direct is exactly 1.
    if (s.direct == 1) {
      addScaled(groupBuffers[group][0], l, s.volume * gainLeft, frames);
      addScaled(groupBuffers[group][1], r, s.volume * gainRight, frames);
    }
    // The send is scaled by the strip volume and pan. A bus index out of range sends nothing.
    if (s.bus >= 0 && s.bus < g.busCount) {
      addScaled(busBuffers[s.bus][0], l, s.volume * s.send * gainLeft, frames);
      addScaled(busBuffers[s.bus][1], r, s.volume * s.send * gainRight, frames);
    }
  }

  // 3.
  statVoices.store(voices, std::memory_order_relaxed);

  // 4. Buses into their groups.
  for (int i = 0; i < g.busCount; ++i) {
    const Bus& b = g.buses[i];
    float* l = busBuffers[i][0];
    float* r = busBuffers[i][1];
    // Buses run only after every strip has added into them. They feed groups only.
    runEffects(b.effects, b.effectCount, l, r, frames);
    const int group = b.group >= 0 && b.group < g.groupCount ? b.group : 0;
    addScaled(groupBuffers[group][0], l, b.volume, frames);
    addScaled(groupBuffers[group][1], r, b.volume, frames);
  }

  // 5. Groups into the master.
  float* ml = masterBuffers[0];
  float* mr = masterBuffers[1];
  clear(ml, frames);
  clear(mr, frames);
  for (int i = 0; i < g.groupCount; ++i) {
    const Group& group = g.groups[i];
    float* l = groupBuffers[i][0];
    float* r = groupBuffers[i][1];
    runEffects(group.effects, group.effectCount, l, r, frames);
    addScaled(ml, l, group.volume, frames);
    addScaled(mr, r, group.volume, frames);
  }

  // 6, 7.
  limiter->process(ml, mr, frames);
  for (int i = 0; i < frames; ++i) {
    volumeNow += (volumeTarget - volumeNow) * kVolumeGlide;
    left[i] += ml[i] * volumeNow;
    right[i] += mr[i] * volumeNow;
  }
}

void Engine::Impl::setQualityNow(Quality level) {
  // The level is stored before the graph is walked, so a graph taken later picks it up too.
  quality.store(level, std::memory_order_relaxed);
  if (current == nullptr) return;
  auto tell = [level](const Slot* slots, int count) {
    for (int i = 0; i < count; ++i) slots[i].effect->quality(level);
  };
  // Unlike a graph swap, this tells every effect as well as every instrument.
  for (int i = 0; i < current->stripCount; ++i) {
    current->strips[i].instrument->quality(level);
    tell(current->strips[i].effects, current->strips[i].effectCount);
  }
  for (int i = 0; i < current->busCount; ++i) {
    tell(current->buses[i].effects, current->buses[i].effectCount);
  }
  for (int i = 0; i < current->groupCount; ++i) {
    tell(current->groups[i].effects, current->groups[i].effectCount);
  }
}

void Engine::Impl::adapt(int frames) {
  if (current == nullptr || adaptive.load(std::memory_order_relaxed) == 0) return;
  if (holdBlocks > 0) {
    --holdBlocks;
    return;
  }
  const Quality level = quality.load(std::memory_order_relaxed);
  // This converts seconds into calls at this block size. Example: 48000 Hz, 512 frames and 2 s
  // give 187 blocks.
  const auto blocks = [&](double seconds) {
    return static_cast<std::int32_t>(rate * seconds / frames);
  };
  // Under heavy load the level drops by one, the hold starts again and the calm count is cleared.
  if (level > 0 && load > kLoadHeavy) {
    setQualityNow(static_cast<Quality>(level - 1));
    holdBlocks = blocks(kHoldSeconds);
    calmBlocks = 0;
  } else if (load < kLoadEasy && level < ceiling.load(std::memory_order_relaxed)) {
    // The raise comes on the call where the counter already equals the limit. At 48000 Hz and 512
    // frames, that is the 469th calm call in a row.
    if (calmBlocks++ >= blocks(kCalmSeconds)) {
      setQualityNow(static_cast<Quality>(level + 1));
      calmBlocks = 0;
      holdBlocks = blocks(kHoldSeconds);
    }
  } else {
    // Any block that is neither heavy nor calm, or any block at the ceiling, restarts the calm
    // count.
    calmBlocks = 0;
  }
}

}  // namespace vk::sound
