/*
 * Compares the kernel library's build id with the one compiled into this module; on a mismatch it
 * raises ImportError naming both shared-object files as the dynamic loader opened them.
 */
#include "python/frame/kernel_check.hpp"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "build_id.hpp"
#include "python/frame/pyref.hpp"
#include "tessaro_build_id.h"

namespace tessaro::py {

namespace {

// The file of the shared object that holds `address`, as the dynamic loader opened it.
std::string file_holding(const void* address) {
  Dl_info info{};
  // dladdr fails, or gives no file name, for an address outside any loaded object; "?" then takes
  // the file's place in the message.
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return "?";
  return info.dli_fname;
}

}  // namespace

bool check_kernel_build(const char* module_name) {
  // Static storage puts the id inside this module's own shared object, so its address tells which
  // file the module was loaded from.
  static const char own_id[] = TESSARO_BUILD_ID;  // this module's copy
  const char* const kernel_id = kernel_build_id();
  if (std::strcmp(kernel_id, own_id) == 0) return true;
  const std::string module_file = file_holding(own_id);
  const std::string message =
      std::string(module_name) + " cannot use the kernel library loaded in this process, " + file_holding(kernel_id) +
      ": it belongs to another build than " + module_file +
      ". A process can use one build of tessaro_core only: is a build tree on the path beside an installed copy, "
      "or a kernel library preloaded?";
  PyRef text = PyRef::steal(PyUnicode_DecodeFSDefault(message.c_str()));
  PyRef name = PyRef::steal(PyUnicode_FromString(module_name));
  PyRef path = PyRef::steal(PyUnicode_DecodeFSDefault(module_file.c_str()));
  // If any of the three strings failed to build, its own exception is already set and becomes the
  // error.
  if (text && name && path) PyErr_SetImportError(text.get(), name.get(), path.get());
  return false;
}

}  // namespace tessaro::py
