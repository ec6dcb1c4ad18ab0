/*
 * Binds the arguments of both Python call forms into a slot array indexed by parameter position,
 * producing TypeError messages worded as the interpreter words them. Each entry point clears the
 * slots, copies the positional arguments (at most n_params), refuses a surplus, then places each
 * keyword through place_keyword, and finally checks that the required slots are filled. The slots
 * hold borrowed references. Only the dict of extra keywords is owned, through the caller's PyRef.
 */
#include "python/frame/binder.hpp"

#include <string>
#include <vector>

#include "python/frame/convert.hpp"

namespace tessaro::py {

namespace {

std::string callable(const Signature& sig) { return std::string(sig.display) + "()"; }

bool too_many_positional(const Signature& sig, Py_ssize_t given) {
  std::string msg = callable(sig) + " takes ";
  // With defaults present the range is spelled out, e.g. "takes from 1 to 3 positional arguments
  // but 4 were given".
  if (sig.n_required != sig.n_params)
    msg += "from " + std::to_string(sig.n_required) + " to " + std::to_string(sig.n_params);
  else
    msg += std::to_string(sig.n_params);
  msg += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
  raise(PyExc_TypeError, msg);
  return false;
}

bool keyword_error(const Signature& sig, const char* what, PyObject* name) {
  PyRef text = PyRef::steal(PyObject_Str(name));
  // If str() or the UTF-8 conversion fails, that exception stays set and false passes it on.
  if (!text) return false;
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &len);
  if (!utf8) return false;
  raise(PyExc_TypeError, callable(sig) + " " + what + " '" + std::string(utf8, static_cast<std::size_t>(len)) + "'");
  return false;
}

bool missing_required(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing;
  for (int i = 0; i < sig.n_required; ++i)
    if (!out[i]) missing.push_back(sig.params[i]);
  if (missing.empty()) return true;
  // Example: with 'a', 'b' and 'c' missing, the message ends "arguments: 'a', 'b', and 'c'"; with
  // two missing, it ends "'a' and 'b'", with no comma.
  std::string msg = callable(sig) + " missing " + std::to_string(missing.size()) + " required positional argument" +
                    (missing.size() == 1 ? "" : "s") + ": ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i != 0) {
      if (missing.size() > 2) msg += ',';
      msg += (i == missing.size() - 1) ? " and " : " ";
    }
    msg += '\'';
    msg += missing[i];
    msg += '\'';
  }
  raise(PyExc_TypeError, msg);
  return false;
}

// Places one keyword argument; false with TypeError set.
bool place_keyword(const Signature& sig, PyObject* name, PyObject* value, PyObject** out, PyRef* extra) {
  // A name that is not a str matches no parameter and falls through to collection or to the
  // unexpected-keyword error.
  if (PyUnicode_Check(name)) {
    Py_ssize_t len = 0;
    const char* key = PyUnicode_AsUTF8AndSize(name, &len);
    if (!key) return false;
    for (int i = 0; i < sig.n_params; ++i) {
      if (std::string_view(sig.params[i]) == std::string_view(key, static_cast<std::size_t>(len))) {
        if (out[i]) return keyword_error(sig, "got multiple values for argument", name);
        out[i] = value;
        return true;
      }
    }
  }
  // Unknown keywords are collected only when the caller also passed `extra`; otherwise they are
  // refused even under var_keywords.
  if (sig.var_keywords && extra) {
    if (!*extra) {
      *extra = PyRef::steal(PyDict_New());
      if (!*extra) return false;
    }
    return PyDict_SetItem(extra->get(), name, value) == 0;
  }
  return keyword_error(sig, "got an unexpected keyword argument", name);
}

}  // namespace

bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out,
                    PyRef* extra) {
  // Strips the offset flag that vectorcall may set in the count.
  nargs = PyVectorcall_NARGS(nargs);
  for (int i = 0; i < sig.n_params; ++i) out[i] = nullptr;
  const Py_ssize_t positional = nargs < sig.n_params ? nargs : sig.n_params;
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = args[i];
  if (nargs > sig.n_params) return too_many_positional(sig, nargs);
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!place_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out, extra)) return false;
  }
  return missing_required(sig, out);
}

bool bind_tuple_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out, PyRef* extra) {
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  for (int i = 0; i < sig.n_params; ++i) out[i] = nullptr;
  const Py_ssize_t positional = nargs < sig.n_params ? nargs : sig.n_params;
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (nargs > sig.n_params) return too_many_positional(sig, nargs);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    // PyDict_Next yields borrowed references, which is what the slots hold.
    while (PyDict_Next(kwargs, &pos, &name, &value))
      if (!place_keyword(sig, name, value, out, extra)) return false;
  }
  return missing_required(sig, out);
}

}  // namespace tessaro::py
