// A held view of a C-contiguous buffer of native 64-bit floats (a NumPy float64 array, an
// array.array('d'), ...), released when the holder goes.
#pragma once

#include <cstddef>
#include <span>

#include "python/frame/pyref.hpp"

namespace tessaro::py {

class FloatBuffer {
 public:
  FloatBuffer() = default;
  FloatBuffer(const FloatBuffer&) = delete;
  FloatBuffer& operator=(const FloatBuffer&) = delete;
  ~FloatBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }

  // Takes a view of `obj` (writable when asked); TypeError naming `what` when it is not such a buffer.
  bool acquire(PyObject* obj, bool writable, const char* what);

  std::span<double> values() const {
    return {static_cast<double*>(view_.buf), static_cast<std::size_t>(view_.len) / sizeof(double)};
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

}  // namespace tessaro::py
