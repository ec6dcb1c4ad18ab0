#include "python/py_types/buildup_model_class.hpp"

#include <string>
#include <vector>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Kind = BuildupModel::Kind;

PyObject* make_none(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"BuildupModel.none", nullptr, 0, 0};
    PyObject* unused[1] = {nullptr};
    if (!bind_arguments(sig, args, nargs, kwnames, unused)) return nullptr;
    return new_instance(BuildupModel::none());
  });
}

// The one-float factories: linear(a) and constant(value).
template <BuildupModel (*Make)(double)>
PyObject* make_one_float(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* bound[1];
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  double x = 0.0;
  if (!arg(sig.params[0], to_double(bound[0], x))) return nullptr;
  return new_instance(Make(x));
}

PyObject* make_linear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"a"};
    static const Signature sig{"BuildupModel.linear", params, 1, 1};
    return make_one_float<&BuildupModel::linear>(sig, args, nargs, kwnames);
  });
}

PyObject* make_constant(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"value"};
    static const Signature sig{"BuildupModel.constant", params, 1, 1};
    return make_one_float<&BuildupModel::constant>(sig, args, nargs, kwnames);
  });
}

PyObject* make_polynomial(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"coeffs"};
    static const Signature sig{"BuildupModel.polynomial", params, 1, 1};
    PyObject* bound[1];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    std::vector<double> coeffs;
    if (!arg("coeffs", to_double_vector(bound[0], coeffs))) return nullptr;
    return new_instance(BuildupModel::polynomial(std::move(coeffs)));
  });
}

PyObject* make_taylor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"a", "alpha1", "alpha2"};
    static const Signature sig{"BuildupModel.taylor", params, 3, 3};
    PyObject* bound[3];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    double v[3] = {};
    for (int i = 0; i < 3; ++i)
      if (!arg(params[i], to_double(bound[i], v[i]))) return nullptr;
    return new_instance(BuildupModel::taylor(v[0], v[1], v[2]));
  });
}

std::string model_repr(const BuildupModel& m) {
  switch (m.kind) {
    case Kind::None:
      return "BuildupModel.none()";
    case Kind::Linear:
      return "BuildupModel.linear(a=" + format_float(m.a) + ")";
    case Kind::Polynomial: {
      std::string s = "BuildupModel.polynomial(coeffs=[";
      for (std::size_t i = 0; i < m.coeffs.size(); ++i) {
        if (i) s += ", ";
        s += format_float_list_item(m.coeffs[i]);
      }
      return s + "])";
    }
    case Kind::Taylor:
      return "BuildupModel.taylor(a=" + format_float(m.a) + ", alpha1=" + format_float(m.alpha1) +
             ", alpha2=" + format_float(m.alpha2) + ")";
    case Kind::Constant:
      return "BuildupModel.constant(value=" + format_float(m.value) + ")";
  }
  return "BuildupModel.none()";
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<BuildupModel>(self, [](const BuildupModel& m) -> PyObject* {
      return to_py_str(model_repr(m));
    });
  });
}

constexpr int kStaticFast = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef methods[] = {
    {"none", method_cast(&make_none), kStaticFast, "none()\n--\n\nNo build-up correction (B = 1)."},
    {"linear", method_cast(&make_linear), kStaticFast, "linear(a)\n--\n\nLinear build-up: B = 1 + a * mu_t."},
    {"polynomial", method_cast(&make_polynomial), kStaticFast,
     "polynomial(coeffs)\n--\n\nPolynomial build-up: B = 1 + a1*(mu_t) + a2*(mu_t)^2 + ..."},
    {"taylor", method_cast(&make_taylor), kStaticFast,
     "taylor(a, alpha1, alpha2)\n--\n\nTaylor build-up: B = A*exp(-alpha1*mu_t) + (1-A)*exp(-alpha2*mu_t)."},
    {"constant", method_cast(&make_constant), kStaticFast,
     "constant(value)\n--\n\nConstant build-up: B = value (fixed scalar, e.g. from MC-computed buildup)."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<BuildupModel>) {
  ClassInfo info{"BuildupModel"};
  info.doc = "Build-up factor model.";
  info.methods = methods;
  info.repr = &repr;
  return info;
}

PyTypeObject* buildup_model_class() { return class_type<BuildupModel>(); }

}  // namespace tessaro::py
