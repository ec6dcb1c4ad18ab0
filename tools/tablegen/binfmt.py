"""The binary layout of the embedded tables (read in place by src/data/tables.cpp).

Every table is a sequence of little-endian 64-bit words, 8-byte aligned:

  word 0           magic (8 ASCII bytes naming the layout)
  word 1           number of records
  word 2 ...       the fixed-size records, sorted by key in byte order
  then             the key strings (byte offset + length in each record), padded to 8 bytes
  then             the 64-bit floats and descriptor arrays the records point to

Offsets of keys are in bytes from the table start; every other offset is in words (8 bytes) from
the table start. The record layouts are:

  every record starts with 3 words: key_off, key_len, key_prefix (the first 8 bytes of the key,
  zero-padded, read as a big-endian integer: comparing prefixes orders keys as their bytes do,
  and only keys with equal prefixes need their full bytes compared)
  curve table ("TSRCURV2"), 6 words a record:
      key_off, key_len, key_prefix, grid_off, values_off, n_points
  secondary-gamma table ("TSRSGAM2"), 10 words a record:
      key_off, key_len, key_prefix, incident_off, n_incident, line_energy_off, n_lines,
      line_values_off, continuum_off, n_continuum
    line_values_off: n_lines rows of n_incident values, one row per line
    continuum_off: n_continuum descriptors of 5 words:
      grid_off, xs_off, n_points, spectra_off, n_spectra
    spectra_off: n_spectra descriptors of 4 words:
      incident_energy (a float), energy_off, pdf_off, n_points
"""
import struct

CURVE_MAGIC = b"TSRCURV2"
GAMMA_MAGIC = b"TSRSGAM2"


class Writer:
    """Lays out one table: records first, then keys, then the payload words."""

    def __init__(self, magic, n_records, record_words):
        self.magic = magic
        self.n_records = n_records
        self.record_words = record_words
        self.keys = bytearray()
        self.key_base = (2 + n_records * record_words) * 8
        self.payload = []  # list of bytes chunks, each a multiple of 8
        self.payload_words = 0
        self.records = []

    def key(self, text):
        """The three key words of a record."""
        raw = text.encode("utf-8")
        off = self.key_base + len(self.keys)
        self.keys += raw
        prefix = int.from_bytes(raw[:8].ljust(8, b"\0"), "big")
        return [off, len(raw), prefix]

    def _payload_base_words(self):
        keys_len = (len(self.keys) + 7) // 8 * 8
        return (self.key_base + keys_len) // 8

    def floats(self, values):
        """Appends floats to the payload; returns their offset relative to the payload start."""
        off = self.payload_words
        self.payload.append(struct.pack(f"<{len(values)}d", *values))
        self.payload_words += len(values)
        return off

    def words(self, items):
        """Appends a descriptor: items are ints (relative payload offsets are marked by Rel) or floats."""
        off = self.payload_words
        self.payload.append(items)
        self.payload_words += len(items)
        return off

    def record(self, items):
        assert len(items) == self.record_words
        self.records.append(items)

    def tobytes(self):
        assert len(self.records) == self.n_records
        base = self._payload_base_words()
        out = bytearray(self.magic)
        out += struct.pack("<Q", self.n_records)
        for rec in self.records:
            out += _pack(rec, base)
        out += self.keys
        out += b"\0" * ((-len(out)) % 8)
        assert len(out) == base * 8
        for chunk in self.payload:
            out += chunk if isinstance(chunk, bytes) else _pack(chunk, base)
        return bytes(out)


class Rel(int):
    """A word offset relative to the payload start, made absolute when the table is written."""


def _pack(items, base):
    out = bytearray()
    for item in items:
        if isinstance(item, Rel):
            out += struct.pack("<Q", base + int(item))
        elif isinstance(item, float):
            out += struct.pack("<d", item)
        else:
            out += struct.pack("<Q", item)
    return bytes(out)


def by_key(names):
    """Byte order of the UTF-8 keys."""
    return sorted(names, key=lambda s: s.encode("utf-8"))


def curve_table(curves):
    """curves: {key: (grid, values)} or {key: (grid_id, grid, values)}; returns the table bytes.

    Curves whose grid object is the same Python list share one stored grid."""
    keys = by_key(curves)
    w = Writer(CURVE_MAGIC, len(keys), 6)
    key_refs = [w.key(k) for k in keys]
    grids = {}
    for k, key_words in zip(keys, key_refs):
        grid, values = curves[k]
        assert len(grid) == len(values) and len(grid) >= 2, k
        gid = id(grid)
        if gid not in grids:
            grids[gid] = w.floats(grid)
        vo = w.floats(values)
        w.record(key_words + [Rel(grids[gid]), Rel(vo), len(grid)])
    return w.tobytes()


def _check_grid(what, grid):
    if len(grid) < 2:
        raise ValueError(f"{what}: fewer than two points")
    for a, b in zip(grid, grid[1:]):
        if b < a:
            raise ValueError(f"{what}: decreasing grid at {a!r}")


def secondary_gamma_table(records):
    """records: {name: (incident_grid, [(line_energy, values)], [component])}, a component being
    (grid, xs, [(incident_energy, energies, pdf)]); returns the table bytes."""
    keys = by_key(records)
    w = Writer(GAMMA_MAGIC, len(keys), 10)
    key_refs = [w.key(k) for k in keys]
    for k, key_words in zip(keys, key_refs):
        incident, lines, components = records[k]
        if lines:
            _check_grid(f"{k} lines", incident)
        energies = [e for e, _ in lines]
        if energies != sorted(energies):
            raise ValueError(f"{k}: lines not ascending")
        values = []
        for e, v in lines:
            if len(v) != len(incident):
                raise ValueError(f"{k}: line {e!r} not on the incident grid")
            values += v
        inc_off = w.floats(incident if lines else [])
        le_off = w.floats(energies)
        lv_off = w.floats(values)
        descriptors = []
        for grid, xs, spectra in components:
            _check_grid(f"{k} continuum", grid)
            if len(xs) != len(grid):
                raise ValueError(f"{k}: continuum cross section not on its grid")
            incs = [s[0] for s in spectra]
            if incs != sorted(incs):
                raise ValueError(f"{k}: spectra not ascending in incident energy")
            g_off, x_off = w.floats(grid), w.floats(xs)
            spectrum_words = []
            for inc, e, p in spectra:
                _check_grid(f"{k} spectrum at {inc!r}", e)
                if len(p) != len(e):
                    raise ValueError(f"{k}: spectrum density not on its grid")
                e_off, p_off = w.floats(e), w.floats(p)
                spectrum_words += [float(inc), Rel(e_off), Rel(p_off), len(e)]
            s_off = w.words(spectrum_words)
            descriptors += [Rel(g_off), Rel(x_off), len(grid), Rel(s_off), len(spectra)]
        c_off = w.words(descriptors)
        w.record(key_words + [Rel(inc_off), len(incident) if lines else 0, Rel(le_off), len(lines), Rel(lv_off),
                              Rel(c_off), len(components)])
    return w.tobytes()
