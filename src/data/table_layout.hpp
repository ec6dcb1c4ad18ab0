// Reading the embedded table files (written by tools/tablegen/binfmt.py, where the layout is
// described): little-endian 64-bit words, key offsets in bytes, all other offsets in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

extern "C" {
// Defined in tables.S.
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_neutron_removal[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_photon_xs[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_dose_neutron[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_dose_photon[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_secondary_gamma[];
__attribute__((visibility("hidden"))) extern const std::uint64_t tessaro_table_removal_diffusion[];
}

namespace tessaro::data::layout {

inline constexpr std::size_t kCurveRecordWords = 8;
inline constexpr std::size_t kGammaRecordWords = 9;
inline constexpr std::size_t kContinuumWords = 5;
inline constexpr std::size_t kSpectrumWords = 4;
inline constexpr std::size_t kDiffusionRecordWords = 8;
inline constexpr unsigned kBucketShift = 49;  // exponent and the top 3 mantissa bits of an energy

// A table: its words (64-byte aligned); the record count at word 1; the key prefixes from word 2; then
// the records.
struct Table {
  const std::uint64_t* words;
  std::size_t record_words;

  std::size_t size() const { return static_cast<std::size_t>(words[1]); }
  const std::uint64_t* prefixes() const { return words + 2; }
  // Records start after the prefixes, at the next multiple of 8 words.
  const std::uint64_t* record(std::size_t i) const { return words + ((2 + size() + 7) & ~std::size_t{7}) + i * record_words; }
  std::string_view key(const std::uint64_t* rec) const {
    return {reinterpret_cast<const char*>(words) + rec[0], static_cast<std::size_t>(rec[1])};
  }
  std::span<const double> floats(std::uint64_t offset, std::uint64_t count) const {
    return {reinterpret_cast<const double*>(words + offset), static_cast<std::size_t>(count)};
  }
  const std::uint32_t* uint32s(std::uint64_t offset) const {
    return reinterpret_cast<const std::uint32_t*>(words + offset);
  }

  // The record with exactly this key (byte order, the shorter first on a common prefix), or null.
  const std::uint64_t* find(std::string_view key_text) const {
    const std::size_t n = size();
    if (n == 0) return nullptr;
    const std::uint64_t prefix = key_prefix(key_text);
    // First index whose prefix is >= the key's (a branch-free lower bound).
    const std::uint64_t* p = prefixes();
    const std::uint64_t* base = p;
    for (std::size_t len = n; len > 1;) {
      const std::size_t half = len / 2;
      base = base[half] < prefix ? base + half : base;
      len -= half;
    }
    // Keys sharing the prefix are consecutive; equal prefixes and lengths settle keys of up to 8 bytes.
    for (std::size_t i = static_cast<std::size_t>(base - p) + (*base < prefix); i < n && p[i] == prefix; ++i) {
      const std::uint64_t* rec = record(i);
      if (rec[1] == key_text.size() && (key_text.size() <= 8 || key(rec) == key_text)) return rec;
    }
    return nullptr;
  }

  // The first 8 bytes of a key, zero-padded, as a big-endian integer.
  static std::uint64_t key_prefix(std::string_view text) {
    unsigned char bytes[8] = {};
    if (!text.empty()) std::memcpy(bytes, text.data(), text.size() < 8 ? text.size() : 8);
    std::uint64_t p = 0;
    for (unsigned char b : bytes) p = (p << 8) | b;
    return p;
  }
};

}  // namespace tessaro::data::layout
