/*
 * Converters shared by module functions. Each wraps its conversion in arg so a failure is reported
 * under the Python parameter name, and the && chains stop at the first failure; geometry must
 * convert to str before check_geometry_arg runs.
 */
#include "python/py_types/function_args.hpp"

#include "python/frame/convert.hpp"
#include "python/frame/plain_shield.hpp"
#include "python/py_types/layer_class.hpp"
#include "python/py_types/source_class.hpp"

namespace tessaro::py {

bool to_layers_and_source(PyObject* layers_obj, PyObject* source_obj, std::vector<Layer>& layers, Source& source) {
  return arg("layers", to_layer_list(layers_obj, layers)) && arg("source", extract_instance<Source>(source_obj, source));
}

bool to_geometry(PyObject* obj, std::string& out) {
  return arg("geometry", to_string(obj, out)) && check_geometry_arg(out);
}

}  // namespace tessaro::py
