/*
 * Converts a path argument to the bytes the operating system is given, keeping its file-system
 * form for OSError messages.
 */
#include "python/frame/file_path.hpp"

#include <cerrno>
#include <utility>

namespace tessaro::py {

bool to_file_path(PyObject* obj, FilePath& out) {
  PyRef fspath = PyRef::steal(PyOS_FSPath(obj));
  if (!fspath) return false;
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(fspath.get(), &encoded)) return false;
  PyRef bytes = PyRef::steal(encoded);
  out.bytes.assign(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
  out.fspath = std::move(fspath);
  return true;
}

PyObject* raise_file_error(int err, const FilePath& path) {
  // The interpreter builds the OSError from errno, so the saved code is put back there first.
  errno = err;
  return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.fspath.get());
}

}  // namespace tessaro::py
