#pragma once
// Images compiled into the program.

#include <cstdint>
#include <span>
#include <vector>

namespace tonvik_ui::assets {

inline constexpr int logo_width = 318;
inline constexpr int logo_height = 66;

std::span<const unsigned char> logo_png(); // the PNG file                  // any thread
std::vector<std::uint8_t> logo_rgba();     // decoded, unmultiplied RGBA8   // any thread

} // namespace tonvik_ui::assets
