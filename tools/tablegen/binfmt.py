"""The binary layout of the embedded tables (read in place by src/data/table_layout.hpp).

Every table is a sequence of little-endian 64-bit words, embedded 64-byte aligned:

  word 0           magic (8 ASCII bytes naming the layout)
  word 1           number of records, n
  words 2..2+n     the key prefixes, one a record: the first 8 bytes of the key, zero-padded, read
                   as a big-endian integer; comparing prefixes orders keys as their bytes do, and
                   only keys with equal prefixes need their full bytes compared
  then             zero words up to the next multiple of 8 words (64 bytes: the tables are
                   embedded 64-byte aligned, so an 8-word record sits in one cache line)
  then             the n fixed-size records, sorted by key in byte order
  then             the key strings (byte offset + length in each record), padded to 8 bytes
  then             the 64-bit floats, 32-bit indices and descriptor arrays the records point to

Offsets of keys are in bytes from the table start; every other offset is in words (8 bytes) from
the table start. The record layouts are:

  curve table ("TSRCURV4"), 8 words a record:
      key_off, key_len, grid_off, values_off, n_points, bucket_off, first, last
    first and last are the grid's end energies (floats), so that a range check reads the record
    only. The bucket index narrows the search of the grid: bucket b holds the energies x whose bit
    pattern shifted right by 49 (the exponent and the top 3 mantissa bits, 8 buckets an octave) is
    base + b, base being that of `first`. bucket_off points to one little-endian uint32 for each
    bucket from `first`'s to `last`'s and one more (packed two a word, zero-padded); start[b] is the
    last grid index below the bucket's lowest energy (0 if none), so the last grid index with
    grid[i] <= x lies in [start[b], start[b + 1]]. bucket_off is 0 (no index) for the dose tables
    and for any grid that does not start above 0.
  secondary-gamma table ("TSRSGAM4"), 9 words a record:
      key_off, key_len, incident_off, n_incident, line_energy_off, n_lines, line_values_off,
      continuum_off, n_continuum
    line_values_off: n_lines rows of n_incident values, one row per line
    continuum_off: n_continuum descriptors of 5 words:
      grid_off, xs_off, n_points, spectra_off, n_spectra
    spectra_off: n_spectra descriptors of 4 words:
      incident_energy (a float), energy_off, pdf_off, n_points
"""
import bisect
import struct

CURVE_MAGIC = b"TSRCURV4"
GAMMA_MAGIC = b"TSRSGAM4"


def records_base(n_records):
    """Word offset of the first record: after the prefixes, rounded up to 8 words."""
    return (2 + n_records + 7) // 8 * 8


class Writer:
    """Lays out one table: records first, then keys, then the payload words."""

    def __init__(self, magic, n_records, record_words):
        self.magic = magic
        self.n_records = n_records
        self.record_words = record_words
        self.keys = bytearray()
        self.prefixes = []
        self.records_base = records_base(n_records)
        self.key_base = (self.records_base + n_records * record_words) * 8
        self.payload = []  # list of bytes chunks, each a multiple of 8
        self.payload_words = 0
        self.records = []

    def key(self, text):
        """Stores a key (in record order) and returns the two key words of its record."""
        raw = text.encode("utf-8")
        off = self.key_base + len(self.keys)
        self.keys += raw
        self.prefixes.append(int.from_bytes(raw[:8].ljust(8, b"\0"), "big"))
        return [off, len(raw)]

    def _payload_base_words(self):
        keys_len = (len(self.keys) + 7) // 8 * 8
        return (self.key_base + keys_len) // 8

    def floats(self, values):
        """Appends floats to the payload; returns their offset relative to the payload start."""
        off = self.payload_words
        self.payload.append(struct.pack(f"<{len(values)}d", *values))
        self.payload_words += len(values)
        return off

    def uint32s(self, values):
        """Appends little-endian uint32 values, packed two a word; returns their word offset."""
        off = self.payload_words
        data = struct.pack(f"<{len(values)}I", *values)
        data += b"\0" * ((-len(data)) % 8)
        self.payload.append(data)
        self.payload_words += len(data) // 8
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
        assert len(self.prefixes) == self.n_records
        out += struct.pack(f"<{self.n_records}Q", *self.prefixes)
        out += b"\0" * (self.records_base * 8 - len(out))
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


BUCKET_SHIFT = 49  # exponent and the top 3 mantissa bits


def _bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def _from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def bucket_index(grid):
    """The bucket starts of a grid (see the curve table above); none unless the grid starts above 0."""
    if not grid[0] > 0:
        return []
    base = _bits(grid[0]) >> BUCKET_SHIFT
    top = _bits(grid[-1]) >> BUCKET_SHIFT
    starts = []
    for b in range(base, top + 2):
        lowest = _from_bits(b << BUCKET_SHIFT)
        starts.append(max(bisect.bisect_left(grid, lowest) - 1, 0))
    assert len(grid) < 2 ** 32 and starts == sorted(starts)
    return starts


def by_key(names):
    """Byte order of the UTF-8 keys."""
    return sorted(names, key=lambda s: s.encode("utf-8"))


def curve_table(curves, index=True):
    """curves: {key: (grid, values)}; returns the table bytes.

    Curves whose grid object is the same Python list share one stored grid. Without `index` the
    curves carry no bucket index (n_buckets = 0)."""
    keys = by_key(curves)
    w = Writer(CURVE_MAGIC, len(keys), 8)
    key_refs = [w.key(k) for k in keys]
    grids = {}
    for k, key_words in zip(keys, key_refs):
        grid, values = curves[k]
        assert len(grid) == len(values) and len(grid) >= 2, k
        gid = id(grid)
        if gid not in grids:
            grids[gid] = w.floats(grid)
        vo = w.floats(values)
        starts = bucket_index(grid) if index else []
        bucket_ref = Rel(w.uint32s(starts)) if starts else 0
        w.record(key_words + [Rel(grids[gid]), Rel(vo), len(grid), bucket_ref, float(grid[0]), float(grid[-1])])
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
    w = Writer(GAMMA_MAGIC, len(keys), 9)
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
