// The network layer's life and its meeting point with the main thread: a queue of functions
// any thread may hand over, one-shot timers, and `poll`, which the shell runs first in every
// frame. The shell calls `start` once at start-up and `stop` on every way out.
#pragma once

#include <functional>
#include <string>

namespace net {

// Appends `fn` to the main-thread queue; any thread. Once the layer is stopping or stopped,
// `fn` is destroyed unrun; an empty `fn` is ignored.
void toMain(std::function<void()> fn);

// A one-shot timer that runs `fn` in a later `poll`, `seconds` from now on the monotonic
// clock (fractions allowed; not a number counts as 0). Main thread only.
void after(double seconds, std::function<void()> fn);

// Runs the functions queued before this call, in order, then every timer that is due, in
// order of `due`. Work added meanwhile waits for the next poll. Also joins the layer's threads
// that have finished. Main thread only.
void poll();

// Seconds since 1970-01-01 00:00 UTC from the system clock, at microsecond resolution.
double wallSeconds();

// Seconds on the monotonic clock from an arbitrary start: for intervals, never for dates.
double steadySeconds();

// Starts the layer: libcurl's global set-up, which must happen before any thread uses it.
// Main thread, before any request; a second call does nothing. Works again after `stop`.
void start();

// Ends the layer: marks it closing (later `toMain` calls destroy their function unrun),
// makes running transfers give up (within about a second), joins every thread the layer
// started, then drops the queue and the timers unrun. No thread of the layer outlives it.
// Main thread; the shell calls it on every way out.
void stop();

// This computer's host name, or "Linux PC" when it has none.
std::string hostName();

// For the layer's own code: starts a joinable thread counted in the layer's registry. False,
// with `fn` destroyed unrun, when the layer is not started, is closing, or no thread starts.
bool spawn(std::function<void()> fn);

// True from `stop` until the next `start`: long-running work of the layer's threads gives up.
bool closing();

}  // namespace net
