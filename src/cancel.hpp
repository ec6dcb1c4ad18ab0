// Stopping a long computation early. The caller hands the computation a Cancel carrying a hook; the
// computation counts the work it does and asks the hook once per kCancelBudget units of work. A unit
// is a few nanoseconds of work (one step of a sum over layers or points, one bisection step); a table
// lookup counts kLookupUnits. So the hook is asked every few tens of microseconds to a millisecond,
// often enough to stop within milliseconds and rarely enough to cost nothing measurable (asking
// costs some nanoseconds when there is nothing to report). Once the hook answers yes the Cancel stays
// stopped: every later poll answers yes without asking again, and the computation returns the
// Cancelled error kind, dropping whatever it had built. Computations only ever stop between their own
// steps and keep nothing between calls, so a stopped call leaves nothing half-done behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro {

inline constexpr std::uint32_t kCancelBudget = 16384;
inline constexpr std::size_t kLookupUnits = 64;

struct Cancel {
  // Asked whether to stop; whoever installs the hook records why it said yes. None: never stops.
  bool (*hook)(void* context) = nullptr;
  void* context = nullptr;
  std::uint32_t budget = kCancelBudget;  // units of work left before the hook is asked again
  bool stopped = false;
};

// The slow path of stop_requested: asks the hook (unless already stopped) and refills the budget.
bool ask_cancel_hook(Cancel& cancel);

// Counts `units` of work done; true when the computation is to stop.
inline bool stop_requested(Cancel& cancel, std::size_t units = 1) {
  if (cancel.budget > units) {
    cancel.budget -= static_cast<std::uint32_t>(units);
    return false;
  }
  return ask_cancel_hook(cancel);
}

// Counts work done where the computation cannot stop; the next stop_requested asks when it is due.
inline void count_work(Cancel& cancel, std::size_t units) {
  cancel.budget = cancel.budget > units ? cancel.budget - static_cast<std::uint32_t>(units) : 0;
}

}  // namespace tessaro
