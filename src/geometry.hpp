// The six irradiation geometries of the dose conversion data.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

inline constexpr std::array<std::string_view, 6> kGeometries = {"AP", "PA", "RLAT", "LLAT", "ROT", "ISO"};

// Nothing when `text` is exactly one of the six names, else the message of the ValueError to raise.
std::optional<std::string> check_geometry(std::string_view text);

}  // namespace tessaro
