// The Python class GridDiagnostics: its value type is tessaro::GridDiagnostics.
#pragma once

#include "mesh/grid_diagnostics.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

ClassInfo class_info(Tag<GridDiagnostics>);

}  // namespace tessaro::py
