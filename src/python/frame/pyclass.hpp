// Module classes: heap types built once from a type spec, instances holding their value inline,
// followed by an access counter (any number of shared readers, or one exclusive writer).
#pragma once

#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::py {

// >= 0: number of shared readers; -1: held exclusively.
using AccessCounter = std::atomic<Py_ssize_t>;

template <class T>
struct Instance {
  PyObject_HEAD
  T value;
  AccessCounter access;
};

// Everything a class needs besides its value type. Unused members stay null.
struct ClassInfo {
  const char* name;             // bare class name: "Layer"
  const char* doc = nullptr;    // "Layer(thickness, material=None)\n--\n\n..." or a plain docstring
  PyGetSetDef* getset = nullptr;
  PyMethodDef* methods = nullptr;
  newfunc constructor = nullptr;  // null: "No constructor defined for {name}"
  reprfunc repr = nullptr;
  traverseproc traverse = nullptr;  // for values holding Python objects
  inquiry clear = nullptr;
};

// Creates the heap type "builtins.{name}" (sets an exception and returns null on failure).
PyTypeObject* create_class(const ClassInfo& info, Py_ssize_t basicsize, destructor dealloc);

template <class T>
void dealloc_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_GC)) PyObject_GC_UnTrack(self);
  reinterpret_cast<Instance<T>*>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);
}

// The class object of value type T, created on first use and cached for the life of the process.
// Each class file defines `ClassInfo class_info(Tag<T>)`.
template <class T>
struct Tag {};

template <class T>
PyTypeObject* class_type() {
  static PyTypeObject* cached = nullptr;
  if (!cached) cached = create_class(class_info(Tag<T>{}), sizeof(Instance<T>), &dealloc_instance<T>);
  return cached;
}

template <class T>
T& value_of(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self)->value;
}
template <class T>
AccessCounter& access_of(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self)->access;
}

// A new instance holding `value`; null with an exception set on failure.
template <class T>
PyObject* new_instance(T value) {
  PyTypeObject* type = class_type<T>();
  if (!type) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (!obj) return nullptr;
  auto* inst = reinterpret_cast<Instance<T>*>(obj);
  new (&inst->value) T(std::move(value));
  new (&inst->access) AccessCounter(0);
  return obj;
}

template <class T>
bool is_instance(PyObject* obj) {
  PyTypeObject* type = class_type<T>();
  return type && PyObject_TypeCheck(obj, type);
}

// Access guards. On conflict they set RuntimeError and ok() is false.
class SharedAccess {
 public:
  explicit SharedAccess(AccessCounter& counter);
  ~SharedAccess();
  SharedAccess(const SharedAccess&) = delete;
  SharedAccess& operator=(const SharedAccess&) = delete;
  bool ok() const { return counter_ != nullptr; }

 private:
  AccessCounter* counter_;
};

class ExclusiveAccess {
 public:
  explicit ExclusiveAccess(AccessCounter& counter);
  ~ExclusiveAccess();
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
  bool ok() const { return counter_ != nullptr; }

 private:
  AccessCounter* counter_;
};

// Copies the value of an instance of T out of `obj` under shared access, or fails with
// "'{type}' object cannot be converted to '{Class}'".
template <class T>
bool extract_instance(PyObject* obj, T& out) {
  if (!is_instance<T>(obj)) {
    if (PyErr_Occurred()) return false;
    return conversion_error(obj, class_info(Tag<T>{}).name);
  }
  SharedAccess guard(access_of<T>(obj));
  if (!guard.ok()) return false;
  out = value_of<T>(obj);
  return true;
}

// Runs f(const T&) -> PyObject* under shared access to self.
template <class T, class F>
PyObject* with_shared(PyObject* self, F&& f) {
  SharedAccess guard(access_of<T>(self));
  if (!guard.ok()) return nullptr;
  return f(static_cast<const T&>(value_of<T>(self)));
}

// Getter of a double member of T as a float, read under shared access.
template <class T, double T::*Member>
PyObject* get_float_member(PyObject* self, void*) {
  return guard_call([&] { return with_shared<T>(self, [](const T& v) { return PyFloat_FromDouble(v.*Member); }); });
}

// Runs f(T&) -> int (0 or -1) under exclusive access to self; refuses deletion (value == null).
template <class T, class F>
int with_exclusive(PyObject* self, PyObject* value, F&& f) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  ExclusiveAccess guard(access_of<T>(self));
  if (!guard.ok()) return -1;
  return f(value_of<T>(self));
}

// ClassInfo::traverse and ::clear of a class whose value holds Python objects in the PyRef `Members`.
// traverse visits each held object in order, then the type; clear empties every member before any of
// the references is dropped, so code run by a drop sees them all null.
template <class T, PyRef T::*... Members>
int traverse_refs(PyObject* self, visitproc visit, void* arg) {
  const T& v = value_of<T>(self);
  for (PyObject* held : {(v.*Members).get()...}) {
    if (held) {
      if (int err = visit(held, arg)) return err;
    }
  }
  return visit(reinterpret_cast<PyObject*>(Py_TYPE(self)), arg);
}

template <class T, PyRef T::*... Members>
int clear_refs(PyObject* self) {
  T& v = value_of<T>(self);
  PyRef dropped[] = {std::move(v.*Members)...};
  return 0;
}

// Casts a fast-call entry to the PyCFunction slot type of PyMethodDef.
template <class F>
PyCFunction method_cast(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

}  // namespace tessaro::py
