/*
 * Exposes BuildupModel to Python through static factories, one per model kind, plus a repr that
 * rebuilds the factory call. Every factory binds its arguments against a static Signature,
 * converts each under its parameter name, calls the kernel constructor and wraps the value with
 * new_instance. Kernel validation failures come back as Result errors and are raised through
 * raise_kernel_error. geometric_progression assembles a GpTable from energies and five-value rows;
 * layered pulls the table out of each geometric_progression instance and combines the tables under
 * a layer rule.
 */
#include "python/py_types/buildup_model_class.hpp"

#include <string>
#include <vector>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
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
  // sig.params[0] supplies the reported name, so linear reports failures as "a" and constant as
  // "value" from the same template.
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
    // Conversion runs in the order a, alpha1, alpha2 and stops at the first failure, naming that
    // parameter.
    for (int i = 0; i < 3; ++i)
      if (!arg(params[i], to_double(bound[i], v[i]))) return nullptr;
    return new_instance(BuildupModel::taylor(v[0], v[1], v[2]));
  });
}

// One row (b, c, a, xk, d) per energy: a sequence of five floats each.
bool to_gp_rows(PyObject* obj, std::vector<GpCoefficients>& out) {
  // row counts the rows already accepted, so the number in the message is zero-based: a first row
  // of four floats reports row 0 with 4 values.
  std::size_t row = 0;
  return to_vector(obj, out, [&row](PyObject* item, GpCoefficients& k) {
    std::vector<double> v;
    if (!to_double_vector(item, v)) return false;
    // The length is checked only after conversion succeeds. A row holding a non-number fails
    // inside to_double_vector, and only a numeric row of the wrong length gets this message.
    if (v.size() != 5) {
      raise_kernel_error(invalid_buildup_table("row " + std::to_string(row) + " of coefficients has " +
                                               std::to_string(v.size()) + " values, not five (b, c, a, xk, d)"));
      return false;
    }
    // Positions map in the order b, c, a, xk, d, the same order table_repr writes rows back out.
    k = GpCoefficients{v[0], v[1], v[2], v[3], v[4]};
    ++row;
    return true;
  });
}

PyObject* make_geometric_progression(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"energies_ev", "coefficients"};
    static const Signature sig{"BuildupModel.geometric_progression", params, 2, 2};
    PyObject* bound[2];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    std::vector<double> energies;
    if (!arg(params[0], to_double_vector(bound[0], energies))) return nullptr;
    std::vector<GpCoefficients> rows;
    if (!arg(params[1], to_gp_rows(bound[1], rows))) return nullptr;
    // Here the energies and rows are only converted. Any consistency check between them is left to
    // make_gp_table, whose failure is raised as a kernel error.
    Result<GpTable> table = make_gp_table(std::move(energies), std::move(rows));
    if (!table) return raise_kernel_error(table.error());
    return new_instance(BuildupModel::geometric_progression(std::move(*table)));
  });
}

bool to_layer_rule(PyObject* obj, LayerRule& out) {
  std::string text;
  if (!to_string(obj, text)) return false;
  // The comparison is exact and case-sensitive, so "Outermost" or " broder" raises the ValueError
  // below.
  if (text == "outermost") out = LayerRule::Outermost;
  else if (text == "broder") out = LayerRule::Broder;
  else {
    raise(PyExc_ValueError, "rule must be 'outermost' or 'broder'");
    return false;
  }
  return true;
}

PyObject* make_layered(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"models", "rule"};
    static const Signature sig{"BuildupModel.layered", params, 2, 2};
    PyObject* bound[2];
    if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
    std::vector<GpTable> tables;
    const bool converted = arg(params[0], to_vector(bound[0], tables, [](PyObject* item, GpTable& table) {
      BuildupModel m;
      if (!extract_instance<BuildupModel>(item, m)) return false;
      // Only plain geometric_progression models are accepted, so a layered model cannot be nested
      // inside another. A none, linear or other model raises a buildup-table error.
      if (m.kind != Kind::GeometricProgression) {
        raise_kernel_error(invalid_buildup_table("a layered model is made of geometric_progression models, one per "
                                                 "material layer"));
        return false;
      }
      // Each accepted item contributes the first entry of its gp_tables(), in the order the
      // sequence yields them.
      table = m.gp_tables().front();
      return true;
    }));
    // Either a failed sequence conversion or a refused item returns here, before the rule is read.
    if (!converted) return nullptr;
    // This initial value is only a placeholder. The rule is a required parameter, so it is either
    // overwritten or the call returns.
    LayerRule rule = LayerRule::Outermost;
    if (!arg(params[1], to_layer_rule(bound[1], rule))) return nullptr;
    // layered returns a Result, so a table list it refuses surfaces as a kernel error instead of
    // an instance.
    Result<BuildupModel> model = BuildupModel::layered(std::move(tables), rule);
    if (!model) return raise_kernel_error(model.error());
    return new_instance(std::move(*model));
  });
}

// Items are joined with ", " inside brackets: two values give "[x, y]" with each x formatted by
// format_float_list_item, and an empty vector gives "[]".
std::string float_list(const std::vector<double>& values) {
  std::string s = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) s += ", ";
    s += format_float_list_item(values[i]);
  }
  return s + "]";
}

// The output is the geometric_progression call with keyword arguments, each coefficient row
// written as a five-item list.
std::string table_repr(const GpTable& t) {
  std::string s = "BuildupModel.geometric_progression(energies_ev=" + float_list(t.energies_ev) + ", coefficients=[";
  for (std::size_t i = 0; i < t.coefficients.size(); ++i) {
    const GpCoefficients& k = t.coefficients[i];
    if (i) s += ", ";
    s += float_list({k.b, k.c, k.a, k.xk, k.d});
  }
  return s + "])";
}

std::string model_repr(const BuildupModel& m) {
  switch (m.kind) {
    case Kind::None:
      return "BuildupModel.none()";
    case Kind::Linear:
      return "BuildupModel.linear(a=" + format_float(m.a) + ")";
    case Kind::Polynomial:
      return "BuildupModel.polynomial(coeffs=" + float_list(m.coeffs) + ")";
    case Kind::Taylor:
      return "BuildupModel.taylor(a=" + format_float(m.a) + ", alpha1=" + format_float(m.alpha1) +
             ", alpha2=" + format_float(m.alpha2) + ")";
    case Kind::Constant:
      return "BuildupModel.constant(value=" + format_float(m.value) + ")";
    case Kind::GeometricProgression:
      // A plain geometric-progression model prints only the first of its tables.
      return table_repr(m.gp_tables().front());
    case Kind::LayeredGeometricProgression: {
      std::string s = "BuildupModel.layered(models=[";
      for (std::size_t i = 0; i < m.gp_tables().size(); ++i) {
        if (i) s += ", ";
        s += table_repr(m.gp_tables()[i]);
      }
      // Any rule other than Broder prints as "outermost".
      return s + "], rule=" + (m.rule == LayerRule::Broder ? "\"broder\")" : "\"outermost\")");
    }
  }
  // This is reached only for a kind value outside the enumerators handled above, since every case
  // returns.
  return "BuildupModel.none()";
}

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<BuildupModel>(self, [](const BuildupModel& m) -> PyObject* {
      return to_py_str(model_repr(m));
    });
  });
}

// The factories share these flags: vector-call arguments with keywords, and no self.
constexpr int kStaticFast = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The "name(...)\n--\n\n" prefix is the form CPython reads as a text signature for help() and
// inspect.
PyMethodDef methods[] = {
    {"none", method_cast(&make_none), kStaticFast, "none()\n--\n\nNo build-up correction (B = 1)."},
    {"linear", method_cast(&make_linear), kStaticFast, "linear(a)\n--\n\nLinear build-up: B = 1 + a * mu_t."},
    {"polynomial", method_cast(&make_polynomial), kStaticFast,
     "polynomial(coeffs)\n--\n\nPolynomial build-up: B = 1 + a1*(mu_t) + a2*(mu_t)^2 + ..."},
    {"taylor", method_cast(&make_taylor), kStaticFast,
     "taylor(a, alpha1, alpha2)\n--\n\nTaylor build-up: B = A*exp(-alpha1*mu_t) + (1-A)*exp(-alpha2*mu_t)."},
    {"constant", method_cast(&make_constant), kStaticFast,
     "constant(value)\n--\n\nConstant build-up: B = value (fixed scalar, e.g. from MC-computed buildup)."},
    {"geometric_progression", method_cast(&make_geometric_progression), kStaticFast,
     "geometric_progression(energies_ev, coefficients)\n--\n\n"
     "Geometric-progression build-up, evaluated for each line of a source at\n"
     "its energy and optical thickness x (mean free paths):\n"
     "B = 1 + (b-1)*(K^x - 1)/(K - 1), or 1 + (b-1)*x where K = 1, with\n"
     "K = c*x^a + d*(tanh(x/Xk - 2) - tanh(-2))/(1 - tanh(-2)).\n\n"
     "coefficients holds one row (b, c, a, Xk, d) per energy of energies_ev\n"
     "(eV, strictly increasing). Between two tabulated energies B is\n"
     "interpolated log-log from their factors at the line's depth. A line\n"
     "outside the energies or deeper than 40 mean free paths is refused."},
    {"layered", method_cast(&make_layered), kStaticFast,
     "layered(models, rule)\n--\n\n"
     "Build-up through a layered shield: one geometric_progression model per\n"
     "material layer, in order from the source (void layers have none), each\n"
     "at the line's energy. rule \"outermost\" takes the last material layer's\n"
     "factor at the total optical thickness; rule \"broder\" (Broder's rule)\n"
     "adds up each layer's factor over the depths it spans:\n"
     "B = 1 + sum_n [B_n(T_n) - B_n(T_(n-1))], T_n the optical thickness\n"
     "through layer n."},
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
