// A file path argument (a str or an os.PathLike) and the OSError of a failed operation on it.
#pragma once

#include <string>

#include "python/frame/pyref.hpp"

namespace tessaro::py {

struct FilePath {
  PyRef fspath;       // the file-system form, kept for error messages
  std::string bytes;  // the path the operating system is given
};

// The interpreter's file-system path protocol, then its file-system encoding.
bool to_file_path(PyObject* obj, FilePath& out);

// OSError for the errno value `err` with the path as its filename; returns null.
PyObject* raise_file_error(int err, const FilePath& path);

}  // namespace tessaro::py
