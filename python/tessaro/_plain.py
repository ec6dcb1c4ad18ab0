"""The module's objects as plain data, for the package's own extension modules: picklable, and read
without the objects' classes."""
from __future__ import annotations

from typing import Any, List, Optional, Tuple

import tessaro_core as _core

from ._model_repr import model_parameters

Model = Tuple[str, List[float]]  # a build-up model as plain data: kind and parameters


def plain_layers(layers: Any) -> List[Tuple[float, Any]]:
    """[(thickness, None | (composition, density, fraction)), ...] of a sequence of Layer."""
    if isinstance(layers, str):
        raise TypeError("argument 'layers': Can't extract `str` to `Vec`")
    try:
        items = iter(layers)  # read item by item: a length may lie, and no list of it is needed
    except TypeError:
        raise TypeError(f"argument 'layers': '{type(layers).__qualname__}' object cannot be converted to 'Sequence'") from None
    plain = []
    for layer in items:
        if not isinstance(layer, _core.Layer):
            raise TypeError(f"argument 'layers': '{type(layer).__qualname__}' object cannot be converted to 'Layer'")
        m = layer.material
        plain.append((layer.thickness, None if m is None else (m.composition, m.density, m.fraction)))
    return plain


def plain_model(model: _core.BuildupModel) -> Model:
    kind, parameters = model_parameters(model)
    return (kind, list(parameters))


def plain_photon_buildup(photon_buildup: Any, n_layers: int) -> Optional[List[Optional[Model]]]:
    """None (the default build-up everywhere), or one plain model or None per layer: ``photon_buildup``
    is None, one BuildupModel for every layer, or a sequence of BuildupModel or None, one per layer."""
    if photon_buildup is None:
        return None
    if isinstance(photon_buildup, _core.BuildupModel):
        return [plain_model(photon_buildup)] * n_layers
    if isinstance(photon_buildup, (str, bytes)):
        raise TypeError("photon_buildup must be None, a BuildupModel, or one BuildupModel or None per layer")
    try:
        items = list(iter(photon_buildup))
    except TypeError:
        raise TypeError("photon_buildup must be None, a BuildupModel, or one BuildupModel or None per layer") from None
    out: List[Optional[Model]] = []
    for item in items:
        if item is None:
            out.append(None)
        elif isinstance(item, _core.BuildupModel):
            out.append(plain_model(item))
        else:
            raise TypeError("photon_buildup must be None, a BuildupModel, or one BuildupModel or None per layer")
    return out
