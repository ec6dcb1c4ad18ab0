// Which pending Python exceptions a converter may replace with a message of its own.
//
// Converters report a value that does not convert in the module's own words ("energy must be ...",
// "BuildupResult.mc value at key ... must be float ..."), and fall back to placeholder text when a
// repr() or a type name cannot be read. Neither may hide an interrupt, an exit or an exhausted heap:
// those reach the caller unchanged.
#pragma once

#include "python/frame/pyref.hpp"

namespace tessaro::py {

// True when an exception is set that must reach the caller unchanged: anything not derived from
// Exception (KeyboardInterrupt, SystemExit, GeneratorExit, ...) and MemoryError.
bool severe_error_pending();

// True when the pending exception is an ordinary failure to convert a value, which a converter may
// replace by its own message. Besides the severe ones above, a RuntimeError is kept: it tells of an
// object already in use further up the call (re-entrant code) or of runaway recursion, not of the value.
bool conversion_failure_pending();

// Clears the pending exception unless it is severe; true when it was cleared.
bool clear_unless_severe();

}  // namespace tessaro::py
