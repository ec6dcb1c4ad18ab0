// BuildupResult.save and BuildupResult.load: lists of results as a JSON file, through the
// interpreter's json module.
#include <string>
#include <utility>
#include <vector>

#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/file_contents.hpp"
#include "python/frame/file_path.hpp"
#include "python/py_buildup/buildup_result.hpp"
#include "python/py_buildup/buildup_result_value.hpp"

namespace tessaro::py {

namespace {

using Value = BuildupResultValue;

// The plain dict form of one result, under shared access to it.
bool result_dict(PyObject* item, PyRef& out) {
  // A non-result element fails the whole save; the guard is released as soon as the dict form is
  // made.
  if (!is_buildup_result(item)) return PyErr_Occurred() ? false : conversion_error(item, "BuildupResult");
  SharedAccess guard(access_of<Value>(item));
  if (!guard.ok()) return false;
  out = PyRef::steal(buildup_result_to_dict(value_of<Value>(item)));
  return static_cast<bool>(out);
}

PyRef json_function(const char* name) {
  // json is imported on each call; if the import or the attribute lookup fails, the result is null
  // with the error set.
  PyRef json = PyRef::steal(PyImport_ImportModule("json"));
  if (!json) return json;
  return PyRef::steal(PyObject_GetAttrString(json.get(), name));
}

// Invalid UTF-8 in a results file is reported like any other failure to read it.
PyObject* raise_not_utf8(const FilePath& path) {
  // Takes the pending UnicodeDecodeError, normalizes it so its value is an instance, and uses its
  // text as the reason for an OSError naming the path.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef t = PyRef::steal(type), v = PyRef::steal(value), tb = PyRef::steal(traceback);
  PyRef reason = PyRef::steal(v ? PyObject_Str(v.get()) : PyUnicode_FromString("invalid data"));
  if (!reason) return nullptr;
  return PyErr_Format(PyExc_OSError, "%R is not valid UTF-8 text: %U", path.fspath.get(), reason.get());
}

}  // namespace

// Every result is turned into a dict before the path is converted, so a bad element is reported
// before a bad path.
PyObject* buildup_result_save(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static constexpr const char* params[] = {"results", "path"};
    static constexpr Signature sig{"BuildupResult.save", params, 2, 2};
    PyObject* bound[2] = {nullptr, nullptr};
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    std::vector<PyRef> dicts;
    if (!arg("results", to_vector(bound[0], dicts, result_dict))) return nullptr;
    FilePath path;
    if (!arg("path", to_file_path(bound[1], path))) return nullptr;

    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(dicts.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < dicts.size(); ++i) {
      // PyList_SET_ITEM takes over the reference, so release hands it over without an extra
      // increment.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dicts[i].release());
    }
    PyRef dumps = json_function("dumps");
    if (!dumps) return nullptr;
    PyRef positional = PyRef::steal(PyTuple_Pack(1, list.get()));
    // Calls dumps(list, indent=2).
    PyRef keywords = PyRef::steal(Py_BuildValue("{s:i}", "indent", 2));
    if (!positional || !keywords) return nullptr;
    PyRef text = PyRef::steal(PyObject_Call(dumps.get(), positional.get(), keywords.get()));
    if (!text) return nullptr;
    // The text is used as UTF-8 below, so anything dumps returns other than str is rejected.
    if (!PyUnicode_Check(text.get())) {
      conversion_error(text.get(), "PyString");
      return nullptr;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!utf8) return nullptr;

    // A nonzero code from the write is turned into a Python error by raise_file_error.
    if (int err = write_file_contents(path.bytes, std::string_view(utf8, static_cast<std::size_t>(size)))) {
      return raise_file_error(err, path);
    }
    Py_RETURN_NONE;
  });
}

PyObject* buildup_result_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static constexpr const char* params[] = {"path"};
    static constexpr Signature sig{"BuildupResult.load", params, 1, 1};
    PyObject* path_arg = nullptr;
    if (!bind_arguments(sig, args, nargs, kwnames, &path_arg)) return nullptr;
    FilePath path;
    if (!arg("path", to_file_path(path_arg, path))) return nullptr;

    std::string data;
    if (int err = read_file_contents(path.bytes, data)) return raise_file_error(err, path);
    // Strict decoding; invalid UTF-8 becomes an OSError through raise_not_utf8, and other decode
    // errors pass through.
    PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(data.data(), static_cast<Py_ssize_t>(data.size()), "strict"));
    if (!text) {
      if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return raise_not_utf8(path);
      return nullptr;
    }
    // Frees the raw bytes before parsing, so the content is not held twice during json.loads.
    data = std::string();  // the text holds the content now

    PyRef loads = json_function("loads");
    if (!loads) return nullptr;
    PyRef value = PyRef::steal(PyObject_CallOneArg(loads.get(), text.get()));
    if (!value) return nullptr;
    // The top level must be a list, and each element a dict accepted by from_dict; one bad element
    // fails the whole load.
    if (!check_list(value.get())) return nullptr;

    PyRef results = PyRef::steal(PyList_New(0));
    if (!results) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value.get()); ++i) {
      // An own reference keeps the element alive while from_dict runs.
      PyRef element = PyRef::borrow(PyList_GET_ITEM(value.get(), i));
      if (!check_dict(element.get())) return nullptr;
      PyRef result = PyRef::steal(buildup_result_from_dict(element.get()));
      if (!result || PyList_Append(results.get(), result.get()) < 0) return nullptr;
    }
    return results.release();
  });
}

}  // namespace tessaro::py
