// BuildupFit(points, results): reads the coordinates and per-quantity build-up values, then fits.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/build_fit.hpp"
#include "format.hpp"
#include "point_kernel/buildup.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/interrupt.hpp"
#include "python/py_buildup/buildup_result.hpp"
#include "python/py_fit/buildup_fit.hpp"

namespace tessaro::py {

namespace {

// The live dicts of one BuildupResult.
struct ResultDicts {
  PyRef buildup;
  PyRef pk;
  PyRef mc_std_dev;
};

// A dict key with its text, ordered by the text's bytes.
struct NamedKey {
  std::string text;
  PyRef key;
  PyRef value;
};

bool by_text(const NamedKey& a, const NamedKey& b) { return a.text < b.text; }

std::vector<std::string> texts(const std::vector<NamedKey>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const NamedKey& k : keys) out.push_back(k.text);
  return out;
}

// The entries of a dict, sorted by key text; keys must be str. Values are held, so code run by a
// later conversion cannot free them.
bool sorted_entries(PyObject* dict, std::vector<NamedKey>& out) {
  std::vector<NamedKey> entries;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    NamedKey e;
    if (!to_string(key, e.text)) return false;
    e.key = PyRef::borrow(key);
    e.value = PyRef::borrow(value);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), by_text);
  out = std::move(entries);
  return true;
}

// dict[key] as a float when present.
bool lookup_float(PyObject* dict, PyObject* key, bool& present, double& out) {
  PyRef item = PyRef::borrow(PyDict_GetItemWithError(dict, key));
  present = static_cast<bool>(item);
  if (!item) return !PyErr_Occurred();
  return to_double(item.get(), out);
}

// A refused number of a point: ValueError naming the point, the number and what it must be.
void raise_point_value(std::size_t point, const std::string& what, double v, const char* requirement) {
  raise(PyExc_ValueError,
        "point " + std::to_string(point) + ": " + what + " is " + format_float(v) + " (must be " + requirement + ")");
}

// NaN or an infinity among the coordinates would give a fit of nothing (NaN everywhere, or a range that
// covers nothing) without a word.
bool check_finite(std::size_t point, const std::string& what, double v) {
  if (std::isfinite(v)) return true;
  raise_point_value(point, what, v, "finite");
  return false;
}

// A build-up value a fit is made of must be one a calculation could apply (finite and not negative;
// below 1 is valid): a fit through negative values predicts negative factors, which every calculation
// refuses.
bool check_buildup_value(std::size_t point, const std::string& what, double v) {
  if (valid_buildup_factor(v)) return true;
  raise_point_value(point, what, v, "finite and >= 0");
  return false;
}

// Axis names from the first point; every point's sorted keys must equal them. Appends each point's
// coordinates in axis-name order to x; each must be finite.
bool read_coordinates(const std::vector<PyRef>& points, std::vector<std::string>& axes, std::vector<double>& x) {
  std::vector<NamedKey> first;
  if (!sorted_entries(points[0].get(), first)) return false;
  axes = texts(first);
  x.reserve(points.size() * axes.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PyRef& point = points[i];
    std::vector<NamedKey> entries;
    if (!sorted_entries(point.get(), entries)) return false;
    std::vector<std::string> names = texts(entries);
    if (names != axes) {
      raise(PyExc_ValueError,
            "All points must have the same axes. Expected " + quote_name_list(axes) + ", got " +
                quote_name_list(names));
      return false;
    }
    for (const NamedKey& e : entries) {
      double v = 0.0;
      if (!to_double(e.value.get(), v) || !check_finite(i, "coordinate '" + e.text + "'", v)) return false;
      x.push_back(v);
    }
  }
  return true;
}

// A point's uncertainty on its build-up factor: the Monte Carlo standard deviation over the point-kernel
// value, floored at 1e-10. Without a standard deviation, or without a positive point-kernel value to
// divide by, it is 0.01, a weight that does not depend on the unit the results are stored in (per
// source particle or scaled).
double point_sigma(bool has_sd, double sd, double pk) {
  if (!has_sd || !(pk > 0.0)) return 0.01;
  return std::fmax(sd / pk, 1e-10);
}

// The values of one candidate key at every point. `kept` is false when a point lacks the key or has
// a zero build-up there; the values of a kept key must be valid build-up factors.
bool read_quantity(const std::vector<ResultDicts>& results, const NamedKey& key, bool& kept, fit::PointData& data) {
  kept = false;
  data.y.reserve(results.size());
  data.sigma.reserve(results.size());
  for (const ResultDicts& r : results) {
    bool present = false;
    double y = 0.0;
    if (!lookup_float(r.buildup.get(), key.key.get(), present, y)) return false;
    if (!present || y == 0.0) return true;
    double pk = 0.0, sd = 0.0;
    if (!lookup_float(r.pk.get(), key.key.get(), present, pk)) return false;
    if (!present) pk = 0.0;
    bool has_sd = false;
    if (!lookup_float(r.mc_std_dev.get(), key.key.get(), has_sd, sd)) return false;
    data.y.push_back(y);
    data.sigma.push_back(point_sigma(has_sd, sd, pk));
  }
  for (std::size_t i = 0; i < data.y.size(); ++i)
    if (!check_buildup_value(i, "build-up value '" + key.text + "'", data.y[i])) return false;
  kept = true;
  return true;
}

constexpr const char kNoQuantity[] =
    "BuildupFit has no quantity with all-points non-zero build-up values. Either MC tallies returned 0 "
    "(re-run with more particles or use variance reduction), or the points dropped per quantity differ "
    "(this implementation requires the same kept-set across quantities).";

constexpr const char kNoAxes[] = "BuildupFit needs at least one coordinate axis; every point is an empty dict";

}  // namespace

PyObject* buildup_fit_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"points", "results"};
    static const Signature sig{"BuildupFit.__new__", params, 2, 2};
    PyObject* a[2];
    if (!bind_tuple_arguments(sig, args, kwargs, a)) return nullptr;

    std::vector<PyRef> points;
    const bool points_ok = to_vector(a[0], points, [](PyObject* item, PyRef& out) {
      if (!check_dict(item)) return false;
      out = PyRef::borrow(item);
      return true;
    });
    if (!arg("points", points_ok)) return nullptr;
    std::vector<ResultDicts> results;
    const bool results_ok = to_vector(a[1], results, [](PyObject* item, ResultDicts& out) {
      return buildup_result_dicts(item, out.buildup, out.pk, out.mc_std_dev);
    });
    if (!arg("results", results_ok)) return nullptr;

    if (points.size() != results.size())
      return raise(PyExc_ValueError, "points (" + std::to_string(points.size()) + ") and results (" +
                                         std::to_string(results.size()) + ") must have same length");
    if (points.size() < 2) return raise(PyExc_ValueError, "Need at least 2 data points for interpolation");

    std::vector<std::string> axes;
    std::vector<double> x;
    if (!read_coordinates(points, axes, x)) return nullptr;
    if (axes.empty()) return raise(PyExc_ValueError, kNoAxes);

    std::vector<NamedKey> candidates;
    if (!sorted_entries(results[0].buildup.get(), candidates)) return nullptr;
    std::vector<fit::QuantityData> quantities;
    for (const NamedKey& c : candidates) {
      fit::QuantityData q{c.text, {}};
      bool kept = false;
      if (!read_quantity(results, c, kept, q.data)) return nullptr;
      if (kept) quantities.push_back(std::move(q));
    }
    if (quantities.empty()) return raise(PyExc_ValueError, kNoQuantity);

    const std::size_t n_points = points.size();
    const std::size_t n_dims = axes.size();
    std::optional<fit::FitResult> fitted = run_interruptible([&](Cancel& cancel) {
      return fit::build_fit(std::move(axes), std::move(x), n_points, n_dims, quantities, fit::ModelChoice::Auto,
                            cancel);
    });
    if (!fitted) return nullptr;
    if (!fitted->ok()) return raise(PyExc_ValueError, fitted->error());
    return new_instance(BuildupFitValue{std::move(*fitted).value()});
  });
}

}  // namespace tessaro::py
