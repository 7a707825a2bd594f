#pragma once
// The default window icon: 32 x 32 RGBA, 8 bits per channel, rows top to bottom,
// not premultiplied — a golden crystal on a dark grey rounded square.

#include <array>
#include <cstdint>

namespace brimla::host {

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// The icon's pixels (computed once). Any thread.
const IconPixels& default_window_icon();

}  // namespace brimla::host
