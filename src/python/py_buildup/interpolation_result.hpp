// InterpolationResult: a build-up factor with its uncertainty and extrapolation flags.
#pragma once

#include "python/frame/pyclass.hpp"

namespace tessaro::py {

struct InterpolationResultValue {
  double value = 0.0;
  double sigma = 0.0;
  bool is_extrapolated = false;
  PyRef extrapolated_axes;  // a dict, held live (never copied)
};

ClassInfo class_info(Tag<InterpolationResultValue>);

// A new InterpolationResult; `axes` must be a dict (taken over as is).
PyObject* new_interpolation_result(double value, double sigma, bool is_extrapolated, PyRef axes);

// Reads `value` of an InterpolationResult under shared access.
bool interpolation_result_value(PyObject* obj, double& out);

}  // namespace tessaro::py
