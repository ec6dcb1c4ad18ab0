// Reading the embedded table files (written by tools/tablegen/binfmt.py, where the layout is
// described): little-endian 64-bit words, key offsets in bytes, all other offsets in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" {
// Defined in tables.S.
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_neutron_removal[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_photon_xs[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_dose_neutron[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_dose_photon[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_secondary_gamma[];
}

namespace tessaro::data::layout {

// Every record begins with key_off, key_len, key_prefix.
inline constexpr std::size_t kCurveRecordWords = 6;
inline constexpr std::size_t kGammaRecordWords = 10;
inline constexpr std::size_t kContinuumWords = 5;
inline constexpr std::size_t kSpectrumWords = 4;

// A table: its words, the record count at word 1, records from word 2.
struct Table {
  const std::uint64_t* words;
  std::size_t record_words;

  std::size_t size() const { return static_cast<std::size_t>(words[1]); }
  const std::uint64_t* record(std::size_t i) const { return words + 2 + i * record_words; }
  std::string_view key(const std::uint64_t* rec) const {
    return {reinterpret_cast<const char*>(words) + rec[0], static_cast<std::size_t>(rec[1])};
  }
  std::span<const double> floats(std::uint64_t offset, std::uint64_t count) const {
    return {reinterpret_cast<const double*>(words + offset), static_cast<std::size_t>(count)};
  }
  // The record with exactly this key (byte order, the shorter first on a common prefix), or null.
  const std::uint64_t* find(std::string_view key_text) const {
    const std::uint64_t prefix = key_prefix(key_text);
    // Records before the first key >= key_text; the prefixes order the keys, the bytes break ties.
    auto before = [&](const std::uint64_t* rec) {
      return rec[2] < prefix || (rec[2] == prefix && key(rec) < key_text);
    };
    std::size_t first = 0, len = size();
    while (len > 0) {
      const std::size_t half = len / 2;
      const bool right = before(record(first + half));
      first = right ? first + half + 1 : first;
      len = right ? len - half - 1 : half;
    }
    if (first == size()) return nullptr;
    const std::uint64_t* rec = record(first);
    return rec[2] == prefix && key(rec) == key_text ? rec : nullptr;
  }

  // The first 8 bytes of a key, zero-padded, as a big-endian integer.
  static std::uint64_t key_prefix(std::string_view text) {
    std::uint64_t p = 0;
    const std::size_t n = text.size() < 8 ? text.size() : 8;
    for (std::size_t i = 0; i < 8; ++i) p = (p << 8) | (i < n ? static_cast<unsigned char>(text[i]) : 0u);
    return p;
  }
};

}  // namespace tessaro::data::layout
