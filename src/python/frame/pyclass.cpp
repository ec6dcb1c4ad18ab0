/*
 * Builds the heap types behind the module's classes from a ClassInfo, and implements the reader
 * and writer guards that share one access counter per instance. create_class turns the optional
 * ClassInfo members into a slot list. If no constructor is given, it uses one that raises
 * TypeError. Once the type exists, it puts back the full docstring so the text signature survives.
 * SharedAccess raises the counter while it is not negative, ExclusiveAccess swaps 0 for -1, and
 * each destructor undoes only what its constructor took.
 */
#include "python/frame/pyclass.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace tessaro::py {

namespace {

// Serves as tp_new for classes without a constructor; only the text after the last dot is named,
// so "builtins.Layer" gives "No constructor defined for Layer".
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  const char* dot = std::strrchr(type->tp_name, '.');
  const std::string msg = std::string("No constructor defined for ") + (dot ? dot + 1 : type->tp_name);
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  return nullptr;
}

// Interpreters before 3.10 drop the "Name(signature)\n--\n\n" line when they copy a heap type's
// docstring, which loses __text_signature__. The class's __doc__ is already set from the stripped
// text, so the full text can be put back where the signature is read from.
bool keep_text_signature(PyTypeObject* type, const char* doc) {
  // Returns early when the doc has no signature separator, or when the type already holds the
  // identical text.
  if (!std::strstr(doc, "\n--\n\n") || (type->tp_doc && std::strcmp(type->tp_doc, doc) == 0)) return true;
  const std::size_t size = std::strlen(doc) + 1;
  // Allocated with PyObject_Malloc to pair with the PyObject_Free that releases the old tp_doc
  // below.
  auto* copy = static_cast<char*>(PyObject_Malloc(size));
  if (!copy) {
    PyErr_NoMemory();
    return false;
  }
  std::memcpy(copy, doc, size);
  PyObject_Free(const_cast<char*>(type->tp_doc));
  type->tp_doc = copy;
  // The type was changed after creation, so cached attribute lookups on it are invalidated.
  PyType_Modified(type);
  return true;
}

}  // namespace

PyTypeObject* create_class(const ClassInfo& info, Py_ssize_t basicsize, destructor dealloc) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(info.constructor ? info.constructor : &no_constructor)});
  if (info.doc) slots.push_back({Py_tp_doc, const_cast<char*>(info.doc)});
  if (info.getset) slots.push_back({Py_tp_getset, info.getset});
  if (info.methods) slots.push_back({Py_tp_methods, info.methods});
  if (info.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(info.repr)});
  if (info.traverse) slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(info.traverse)});
  if (info.clear) slots.push_back({Py_tp_clear, reinterpret_cast<void*>(info.clear)});
  // The zero slot ends the list that PyType_FromSpec reads.
  slots.push_back({0, nullptr});

  // The interpreter keeps pointing at the name for the life of the type, which is the process.
  auto* name = new std::string(std::string("builtins.") + info.name);
  PyType_Spec spec{};
  spec.name = name->c_str();
  spec.basicsize = static_cast<int>(basicsize);
  spec.itemsize = 0;
  // The GC flag is set only when traverse is given; dealloc_instance checks this same flag before
  // untracking.
  spec.flags = Py_TPFLAGS_DEFAULT | (info.traverse ? Py_TPFLAGS_HAVE_GC : 0);
  spec.slots = slots.data();
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  // If the doc copy fails, the new type is dropped and null is returned with MemoryError set.
  if (type && info.doc && !keep_text_signature(type, info.doc)) {
    Py_DECREF(type);
    return nullptr;
  }
  return type;
}

SharedAccess::SharedAccess(AccessCounter& counter) : counter_(&counter) {
  // On failure, compare_exchange_weak reloads current, so the exclusive check runs again on the
  // fresh value; with 2 readers the counter goes from 2 to 3.
  Py_ssize_t current = counter.load(std::memory_order_relaxed);
  do {
    if (current < 0) {
      PyErr_SetString(PyExc_RuntimeError, "object is already in exclusive use");
      counter_ = nullptr;
      return;
    }
  } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_acquire));
}

SharedAccess::~SharedAccess() {
  if (counter_) counter_->fetch_sub(1, std::memory_order_release);
}

ExclusiveAccess::ExclusiveAccess(AccessCounter& counter) : counter_(&counter) {
  Py_ssize_t expected = 0;
  // Succeeds only from 0, so any reader (counter above 0) or writer (-1) makes it fail.
  if (!counter.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
    PyErr_SetString(PyExc_RuntimeError, "object is already in use");
    counter_ = nullptr;
  }
}

ExclusiveAccess::~ExclusiveAccess() {
  // Storing 0 is enough, because while the counter is -1 nobody else can change it.
  if (counter_) counter_->store(0, std::memory_order_release);
}

}  // namespace tessaro::py
