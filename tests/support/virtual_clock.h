// A clock the network tests move by hand, for the code that takes its time from a function.
#pragma once

namespace {

double virtualNow = 0;
double virtualClock() {
  return virtualNow;
}

}  // namespace
