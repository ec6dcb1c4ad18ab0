/*
 * Returns the TESSARO_BUILD_ID string that the included header defines.
 */
#include "build_id.hpp"

#include "tessaro_build_id.h"

namespace tessaro {

const char* kernel_build_id() noexcept { return TESSARO_BUILD_ID; }

}  // namespace tessaro
