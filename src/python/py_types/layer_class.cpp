// Layer: one spherical shell, a thickness and an optional material of its own; immutable.
#include "python/py_types/layer_class.hpp"

#include <optional>
#include <string>
#include <utility>

#include "format.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/py_types/material_class.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// Binds the positional tuple and keywords, then converts thickness, then material if supplied, and
// hands both to make_layer.
PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"thickness", "material"};
    static const Signature sig{"Layer.__new__", params, 2, 1};
    PyObject* a[2];
    if (!bind_tuple_arguments(sig, args, kwargs, a)) return nullptr;
    double thickness = 0.0;
    if (!arg("thickness", to_double(a[0], thickness))) return nullptr;
    std::optional<Material> material;
    // When is_absent reports the slot empty, material stays nullopt and the layer is void.
    // Otherwise the object must extract as a Material instance.
    if (!is_absent(a[1])) {
      Material m;
      if (!arg("material", extract_instance(a[1], m))) return nullptr;
      material = std::move(m);
    }
    // make_layer returns a Result, so limits on thickness or material are enforced there and
    // raised as kernel errors.
    auto layer = make_layer(thickness, std::move(material));
    if (!layer) return raise_kernel_error(layer.error());
    // Calling value() on the moved Result moves the Layer out instead of copying it.
    return new_instance(std::move(layer).value());
  });
}

PyObject* repr(PyObject* self) {
  return guard_call([&] {
    return with_shared<Layer>(self, [](const Layer& l) {
      // The material is elided: a filled layer prints "material=...", and a void layer ends with
      // "void)" in place of any material argument.
      const std::string text =
          "Layer(thickness=" + format_float(l.thickness) + (l.material ? ", material=...)" : ", void)");
      return to_py_str(text);
    });
  });
}

PyObject* get_thickness(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Layer>(self, [](const Layer& l) { return PyFloat_FromDouble(l.thickness); }); });
}

PyObject* get_has_material(PyObject* self, void*) {
  return guard_call(
      [&] { return with_shared<Layer>(self, [](const Layer& l) { return PyBool_FromLong(l.material.has_value()); }); });
}

PyObject* get_material(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Layer>(self, [](const Layer& l) -> PyObject* {
      if (!l.material) Py_RETURN_NONE;
      // Each access builds a new Material instance through new_instance from the stored value; a
      // void layer gives None.
      return new_instance(*l.material);
    });
  });
}

PyGetSetDef getset[] = {
    {"thickness", get_thickness, nullptr, "Get the layer thickness in cm.", nullptr},
    {"has_material", get_has_material, nullptr, "Check if this layer has a material (False = void).", nullptr},
    {"material", get_material, nullptr, "Get the material (None for void layers).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<Layer>) {
  ClassInfo info{"Layer"};
  info.doc =
      "Layer(thickness, material=None)\n--\n\n"
      "A spherical shell layer with thickness (cm) and optional material.\n\n"
      "Layers stack outward from the source. A layer with no material is void.\n\n"
      "Args:\n"
      "    thickness: Layer thickness in cm.\n"
      "    material: Material filling the layer, or None for a void layer.";
  info.getset = getset;
  info.constructor = construct;
  info.repr = repr;
  return info;
}

PyTypeObject* layer_class() { return class_type<Layer>(); }

bool to_layer_list(PyObject* obj, std::vector<Layer>& out) {
  // Each item must extract as a Layer instance into the next output slot; a conversion failure
  // returns false.
  return to_vector<Layer>(obj, out, [](PyObject* item, Layer& layer) { return extract_instance(item, layer); });
}

}  // namespace tessaro::py
