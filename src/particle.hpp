/*
 * Defines the two particle kinds with their one-byte codes and converts between them and their
 * lowercase names.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaro {

enum class Particle : std::uint8_t { Neutron = 0, Photon = 1 };

// Any value other than Neutron is named "photon".
constexpr std::string_view particle_name(Particle p) { return p == Particle::Neutron ? "neutron" : "photon"; }

// Exactly "neutron" or "photon": case-sensitive, no trimming.
constexpr std::optional<Particle> parse_particle(std::string_view text) {
  if (text == "neutron") return Particle::Neutron;
  if (text == "photon") return Particle::Photon;
  return std::nullopt;
}

}  // namespace tessaro
