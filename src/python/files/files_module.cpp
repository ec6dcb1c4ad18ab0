// tessaro._files: the file-writing rules of BuildupResult.save for the companion package's own files
// (the points files of tessaro.openmc), shared rather than copied: a write replaces a regular file
// only once the new content is complete on disk, keeps its mode and owner, follows symbolic links and
// writes special files (FIFOs, devices) in place. Also the side file its writers lock.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

#include "python/frame/entry.hpp"
#include "python/frame/file_contents.hpp"
#include "python/frame/file_path.hpp"
#include "python/frame/kernel_check.hpp"

namespace tessaro::py {

namespace {

PyObject* write_text(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject* path_obj = nullptr;
    PyObject* text = nullptr;
    if (!PyArg_ParseTuple(args, "OU:write_text", &path_obj, &text)) return nullptr;
    FilePath path;
    if (!to_file_path(path_obj, path)) return nullptr;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (!utf8) return nullptr;
    if (int err = write_file_contents(path.bytes, std::string_view(utf8, static_cast<std::size_t>(size))))
      return raise_file_error(err, path);
    Py_RETURN_NONE;
  });
}

PyObject* lock_path(PyObject*, PyObject* arg) {
  return guard_call([&]() -> PyObject* {
    FilePath path;
    if (!to_file_path(arg, path)) return nullptr;
    std::string lock;
    if (int err = lock_file_path(path.bytes, lock)) return raise_file_error(err, path);
    return PyUnicode_DecodeFSDefaultAndSize(lock.data(), static_cast<Py_ssize_t>(lock.size()));
  });
}

PyMethodDef methods[] = {
    {"write_text", write_text, METH_VARARGS,
     "write_text(path, text)\n--\n\n"
     "Write text as UTF-8 to path, as BuildupResult.save writes its file: a regular file is replaced\n"
     "at once by a complete new file that keeps its mode and owner (the old content stays on any\n"
     "failure); symbolic links are followed; a FIFO or device is written in place."},
    {"lock_path", lock_path, METH_O,
     "lock_path(path)\n--\n\n"
     "The side file that writers of path lock: '.NAME.lock' beside the file a write to path lands in.\n"
     "A path that names a folder by its form (ending in '/', '.' or '..') has none: IsADirectoryError."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaro._files", "The file-writing rules of BuildupResult.save, shared.", 0, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tessaro::py

PyMODINIT_FUNC PyInit__files() {
  if (!tessaro::py::check_kernel_build(tessaro::py::module_def.m_name)) return nullptr;
  return PyModule_Create(&tessaro::py::module_def);
}
