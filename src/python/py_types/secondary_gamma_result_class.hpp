// The Python class SecondaryGammaResult: its value type is tessaro::SecondaryGammaResult.
#pragma once

#include "python/frame/pyclass.hpp"
#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<SecondaryGammaResult>);

}  // namespace tessaro::py
