#pragma once
// The window icon as PNG bytes: a filled #3B82F6 disc, 48 pixels across, centred on a transparent
// 64 x 64 square. Drawn and encoded by make_icon during the build.

#include <span>

namespace qf {

extern const std::span<const unsigned char> APP_ICON_PNG;

}  // namespace qf
