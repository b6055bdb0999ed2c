#pragma once
// Window icons from image bytes carried inside the program.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <span>
#include <string>

#include "platform/shell/gobject_ptr.h"

namespace qf::shell {

using PixbufPtr = GObjectPtr<GdkPixbuf>;

// Decodes the bytes of an image file (any format gdk-pixbuf reads, PNG in practice).
std::expected<PixbufPtr, std::string> decode_image(std::span<const unsigned char> bytes);
// The icon a window takes: the decoded pixels as RGBA with 8 bits per channel.
std::expected<PixbufPtr, std::string> window_icon(GdkPixbuf* decoded);

}  // namespace qf::shell
