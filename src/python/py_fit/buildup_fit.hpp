// BuildupFit: analytical build-up fits across Monte Carlo points, queried by interpolate.
#pragma once

#include "fit/fit_core.hpp"
#include "python/frame/pyclass.hpp"

namespace tessaro::py {

// Built once by the constructor and never changed afterwards.
struct BuildupFitValue {
  fit::FitCore core;
};

ClassInfo class_info(Tag<BuildupFitValue>);

// BuildupFit(points, results).
PyObject* buildup_fit_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// BuildupFit.interpolate(quantity=None, warn=True, **kwargs).
PyObject* buildup_fit_interpolate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tessaro::py
