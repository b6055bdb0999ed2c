/*
 * Turns encoded image bytes into a GdkPixbuf and makes an independent copy with an alpha channel
 * for use as a window icon, with failures returned as text.
 */
#include "platform/shell/icon.h"

namespace qf::shell {

std::expected<PixbufPtr, std::string> decode_image(std::span<const unsigned char> bytes) {
  auto loader = adopt(gdk_pixbuf_loader_new());
  GError* raw = nullptr;
  // A failed write skips the close, so at most one of the two calls fills raw.
  const bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw) &&
                  gdk_pixbuf_loader_close(loader.get(), &raw);
  GErrorPtr error(raw);
  if (!ok) return std::unexpected(error ? error->message : "the image could not be decoded");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return std::unexpected("the image holds no picture");
  // The loader drops its own reference to the pixbuf when it is released on return, so the caller
  // gets a separate one.
  return retain(pixbuf);
}

std::expected<PixbufPtr, std::string> window_icon(GdkPixbuf* decoded) {
  if (!decoded) return std::unexpected("no pixels");
  if (gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(decoded) != 8)
    return std::unexpected("the pixels are not RGB with 8 bits per channel");
  // gdk_pixbuf_add_alpha always copies, so the icon never shares the caller's pixels.
  PixbufPtr icon = adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!icon) return std::unexpected("out of memory");
  return icon;
}

}  // namespace qf::shell
