// The first thing every extension module does at import: make sure the kernel library the dynamic
// loader gave it is the one of its own build (src/build_id.hpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessaro::py {

// True when the kernel library in use was built with this module. Otherwise raises ImportError
// naming the module, its file and the kernel library the process holds, and returns false; nothing
// of the kernel has been called then but its build id.
bool check_kernel_build(const char* module_name);

}  // namespace tessaro::py
