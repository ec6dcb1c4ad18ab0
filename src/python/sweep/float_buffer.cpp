/*
 * Acquires a Python buffer as a span of native doubles and refuses any other layout with a single
 * TypeError that names the argument.
 */
#include "python/sweep/float_buffer.hpp"

#include <bit>
#include <string>
#include <string_view>

#include "python/frame/convert.hpp"

namespace tessaro::py {

namespace {

// "d" in native or standard size with the native byte order.
bool is_native_double(const char* format) {
  if (!format) return false;
  const std::string_view f(format);
  // On a little-endian host "<d" is accepted and ">d" is refused, because its bytes would need
  // swapping.
  const std::string_view native_order = std::endian::native == std::endian::little ? "<d" : ">d";
  return f == "d" || f == "@d" || f == "=d" || f == native_order;
}

}  // namespace

bool FloatBuffer::acquire(PyObject* obj, bool writable, const char* what) {
  const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
  // held_ records any successful acquire, so the destructor releases the view even when the format
  // check below rejects it.
  held_ = PyObject_GetBuffer(obj, &view_, flags) == 0;
  if (held_ && is_native_double(view_.format) && view_.itemsize == static_cast<Py_ssize_t>(sizeof(double)))
    return true;
  // This drops any error left by PyObject_GetBuffer, so the TypeError below is the one the caller
  // sees.
  PyErr_Clear();
  raise(PyExc_TypeError,
        std::string(what) + " must be a C-contiguous" + (writable ? " writable" : "") + " buffer of float64");
  return false;
}

}  // namespace tessaro::py
