// Decoders for the formats a screenshot or a downloaded frame may come in. Every one of them gets
// hostile input: sizes are checked against MAX_IMAGE_PIXELS before the pixels are allocated, and
// every library error becomes a message instead of a crash or a print to standard error.

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <spng.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/image/decoders.h"

namespace qf {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Returns false so that a decoder can set the message and leave in one statement. The text
// replaces whatever error held, for example "PNG decoding error: out of memory".
bool fail(std::string& error, std::string_view format, std::string_view text) {
  error = std::string(format) + " decoding error: " + std::string(text);
  return false;
}

// Refuses empty and oversized images before anything of their size is allocated.
bool check_size(std::uint64_t w, std::uint64_t h, std::string_view format, std::string& error) {
  // Zero is refused first because its product would pass the limit test below.
  if (w == 0 || h == 0)
    return fail(error, format,
                "the image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  // The callers pass values that fit in 32 bits, so the 64-bit product cannot wrap around to a
  // small number. An image of exactly MAX_IMAGE_PIXELS is accepted.
  if (w * h > MAX_IMAGE_PIXELS)
    return fail(error, format,
                "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels, the limit is " + std::to_string(MAX_IMAGE_PIXELS) + ")");
  return true;
}

// The length is tested before memcmp, so input shorter than at + magic.size() simply does not
// match and nothing past its end is read.
bool starts_with(Bytes bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// ---- PNG ---------------------------------------------------------------------------------------

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool decode_png(Bytes bytes, Image& out, std::string& error) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return fail(error, "PNG", "out of memory");
  // Text and other side chunks cannot make us hold more than this.
  spng_set_chunk_limits(ctx.get(), 0x7FFFFFFF, 64u << 20);
  // rc carries the first failure forward: the header is read only if the buffer was accepted, and
  // one test below reports either error.
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc != 0) return fail(error, "PNG", spng_strerror(rc));
  if (!check_size(ihdr.width, ihdr.height, "PNG", error)) return false;
  std::size_t size = 0;
  // RGBA8 makes libspng convert every PNG colour type and bit depth to four bytes a pixel, which
  // is the layout of Image.
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (rc != 0) return fail(error, "PNG", spng_strerror(rc));
  Image image(ihdr.width, ihdr.height);
  // The decoder writes size bytes into image.pixels, so the two sizes have to agree before
  // decoding starts.
  if (size != image.pixels.size()) return fail(error, "PNG", "unexpected decoded size");
  // SPNG_DECODE_TRNS applies the tRNS chunk to the alpha channel; without it, such an image would
  // come out opaque.
  rc = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (rc != 0) return fail(error, "PNG", spng_strerror(rc));
  // The pixels go into a local image and reach out only here, so a failed decode leaves the
  // caller's image as it was. The other decoders do the same.
  out = std::move(image);
  return true;
}

// ---- JPEG --------------------------------------------------------------------------------------

// More scans than any real progressive JPEG has; crafted files with thousands of them only burn
// time.
constexpr int JPEG_MAX_SCANS = 500;

// Everything the libjpeg callbacks need, in one place. They receive only the cinfo pointer and
// find this object through client_data, which decode_jpeg sets. out points to an image that
// decode_jpeg owns.
struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr mgr{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  Image* out = nullptr;
};

JpegState& state_of(j_common_ptr cinfo) {
  return *reinterpret_cast<JpegState*>(cinfo->client_data);
}

// Stands in for libjpeg's default error_exit, which would end the process. The message has to be
// formatted before the jump, while the library's error code and parameters are still at hand;
// decode_jpeg reads it from the state afterwards.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  JpegState& s = state_of(cinfo);
  (*cinfo->err->format_message)(cinfo, s.message);
  std::longjmp(s.jump, 1);
}

// Warnings are ignored, except the one for a file that ends early: libjpeg would hand back a
// partly grey picture and call it a success.
void jpeg_emit(j_common_ptr cinfo, int level) {
  // A negative level marks a warning, while zero and above are trace messages. Turning the
  // early-end warning into jpeg_fail makes a truncated file take the same path as a fatal error.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(cinfo);
}

// Replaces the default output_message, which prints to standard error.
void jpeg_silent(j_common_ptr) {}

// libjpeg calls this as it works, which makes it the place to stop a long decode. The library has
// no error code for this limit, so the message is written directly and the jump made without
// jpeg_fail, whose formatting would overwrite it.
void jpeg_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->progressive_mode && d->input_scan_number > JPEG_MAX_SCANS) {
    std::snprintf(state_of(cinfo).message, JMSG_LENGTH_MAX, "more than %d progressive scans",
                  JPEG_MAX_SCANS);
    std::longjmp(state_of(cinfo).jump, 1);
  }
}

// CMYK as Adobe writes it (inverted) or plain, to RGBA in place.
void cmyk_to_rgba(std::uint8_t* px, std::size_t count, bool inverted) {
  for (std::size_t i = 0; i < count; ++i, px += 4) {
    unsigned c = px[0], m = px[1], y = px[2], k = px[3];
    // After this step all four values count the light left rather than the ink, which is how
    // inverted files already store them. Plain c = 55, k = 127 become 200 and 128, and red is 200
    // * 128 / 255 = 100.
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    px[0] = static_cast<std::uint8_t>(c * k / 255);
    px[1] = static_cast<std::uint8_t>(m * k / 255);
    px[2] = static_cast<std::uint8_t>(y * k / 255);
    px[3] = 255;
  }
}

// libjpeg reports errors by longjmp, so this frame holds only trivially destructible locals;
// the image it fills belongs to the caller. Returns 0 on success.
int jpeg_run(JpegState& s, Bytes bytes) {
  // setjmp returns 0 on the direct call and 1 when a callback jumps here, so it has to come before
  // the first library call below.
  if (setjmp(s.jump)) return 1;
  j_decompress_ptr cinfo = &s.cinfo;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(cinfo, TRUE);
  // libjpeg does not convert CMYK or YCCK to RGB, so those files are decoded as CMYK and converted
  // at the end. Both output formats take four bytes a pixel, so the same buffer and stride serve
  // either.
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // Fills in output_width and output_height before jpeg_start_decompress, so the size can be
  // judged before the decoder allocates its working memory.
  jpeg_calc_output_dimensions(cinfo);
  if (cinfo->output_width == 0 || cinfo->output_height == 0 ||
      std::uint64_t{cinfo->output_width} * cinfo->output_height > MAX_IMAGE_PIXELS)
    return 2;
  *s.out = Image(cinfo->output_width, cinfo->output_height);
  jpeg_start_decompress(cinfo);
  std::uint8_t* base = s.out->pixels.data();
  const std::size_t stride = std::size_t{cinfo->output_width} * 4;
  // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out afresh
  // from it on each turn.
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = base + stride * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  if (cmyk)
    cmyk_to_rgba(base, std::size_t{cinfo->output_width} * cinfo->output_height,
                 cinfo->saw_Adobe_marker);
  return 0;
}

bool decode_jpeg(Bytes bytes, Image& out, std::string& error) {
  auto s = std::make_unique<JpegState>();
  // The error manager has to be in place before jpeg_create_decompress, which may already report
  // errors through it. That call clears the rest of cinfo but keeps err and client_data, so the
  // memory limit and the progress monitor are set after it.
  s->cinfo.err = jpeg_std_error(&s->mgr);
  s->mgr.error_exit = jpeg_fail;
  s->mgr.emit_message = jpeg_emit;
  s->mgr.output_message = jpeg_silent;
  s->cinfo.client_data = s.get();
  jpeg_create_decompress(&s->cinfo);
  // Progressive files keep all coefficients in memory; without a backing store, a larger need
  // ends in an error instead of an allocation.
  s->cinfo.mem->max_memory_to_use = 768L << 20;
  s->progress.progress_monitor = jpeg_progress;
  s->cinfo.progress = &s->progress;
  // The image lives in this frame, which the jump does not unwind, so it is destroyed normally
  // even when jpeg_run ends through an error.
  Image image;
  s->out = &image;
  const int rc = jpeg_run(*s, bytes);
  // The dimensions are copied out before the decompressor is destroyed, for the message below.
  const std::uint64_t w = s->cinfo.output_width, h = s->cinfo.output_height;
  jpeg_destroy_decompress(&s->cinfo);
  // These are the dimensions jpeg_run refused by the same limits, so check_size fails again here
  // and supplies the message.
  if (rc == 2) return check_size(w, h, "JPEG", error);
  if (rc != 0) return fail(error, "JPEG", s->message);
  out = std::move(image);
  return true;
}

// ---- WebP --------------------------------------------------------------------------------------

std::string_view webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data (the file is truncated)";
    default:
      return "unknown error";
  }
}

struct AnimDecoderFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// An animated file shows its first frame, composed on its canvas.
bool decode_webp_animation(Bytes bytes, Image& image, std::string& error) {
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  // The init call fails when the library's interface version differs from that of the headers this
  // was built with.
  if (!WebPAnimDecoderOptionsInit(&options)) return fail(error, "WebP", "library mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> dec(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info))
    return fail(error, "WebP", "invalid animation");
  // The copy below takes image.pixels.size() bytes from the decoder's canvas, so this equality is
  // what keeps it within both buffers.
  if (info.canvas_width != image.width || info.canvas_height != image.height)
    return fail(error, "WebP", "inconsistent canvas size");
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
    return fail(error, "WebP", "the first frame cannot be decoded");
  // The frame belongs to the decoder and goes away with it, hence the copy.
  std::memcpy(image.pixels.data(), frame, image.pixels.size());
  return true;
}

bool decode_webp(Bytes bytes, Image& out, std::string& error) {
  WebPBitstreamFeatures features{};
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail(error, "WebP", webp_status_text(status));
  if (!check_size(static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height), "WebP", error))
    return false;
  Image image(static_cast<std::uint32_t>(features.width),
              static_cast<std::uint32_t>(features.height));
  // WebPDecode handles still images only, so animated files go through the demux library's
  // decoder.
  if (features.has_animation) {
    if (!decode_webp_animation(bytes, image, error)) return false;
    out = std::move(image);
    return true;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(error, "WebP", "library mismatch");
  config.output.colorspace = MODE_RGBA;
  // The library writes straight into image.pixels. With external memory it checks the given stride
  // and size instead of allocating, and WebPFreeDecBuffer leaves the pixels alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(image.width * 4);
  config.output.u.RGBA.size = image.pixels.size();
  status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return fail(error, "WebP", webp_status_text(status));
  out = std::move(image);
  return true;
}

// ---- GIF ---------------------------------------------------------------------------------------

struct GifSource {
  Bytes bytes;
  std::size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* buffer, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // At the end of the input this returns fewer bytes than asked: with 10 left and 255 wanted, 10.
  // giflib takes the short count as a read error, which is how truncated files are noticed.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                              src->bytes.size() - src->pos);
  std::memcpy(buffer, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    // The close result is dropped, since the decode has already succeeded or failed by then.
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  // GifErrorString gives null for codes it does not know.
  return text ? text : "error " + std::to_string(code);
}

// Reads extensions up to the first image; remembers the transparent index of its control block.
// Returns false on a read error; sets found when an image descriptor follows.
bool gif_skip_to_image(GifFileType* gif, int& transparent, bool& found) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE || type == IMAGE_DESC_RECORD_TYPE) {
      found = type == IMAGE_DESC_RECORD_TYPE;
      return true;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
    // ext[0] is the length of the block, and at least 4 is needed for ext[4] to exist. Bit 0 of
    // the flags in ext[1] says whether the index in ext[4] counts: the block 4, 1, 10, 0, 7 makes
    // index 7 transparent. A later control block replaces an earlier one, also back to -1.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
      transparent = (ext[1] & 1) ? ext[4] : -1;
    // The remaining sub-blocks have to be read up to the null that ends them; otherwise the next
    // record type would be taken from the middle of the extension.
    while (ext)
      if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
  }
}

// Draws the first frame onto a transparent canvas of the logical screen's size, clipped.
bool gif_draw_frame(GifFileType* gif, int transparent, Image& canvas) {
  const GifImageDesc& d = gif->Image;
  // A frame's own colour table takes precedence over the file's global one.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0) {
    // giflib has not failed here, so the error is set by hand: decode_gif builds its message from
    // gif->Error.
    gif->Error = D_GIF_ERR_NO_COLOR_MAP;
    return false;
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
  // An interlaced frame stores its rows in four passes. With 10 rows they arrive as 0, 8, then 4,
  // then 2, 6, then 1, 3, 5, 7, 9.
  static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int row = d.Interlace ? start[pass] : 0; row < d.Height;
         row += d.Interlace ? step[pass] : 1) {
      // The line is read before the clipping test because the rows come from one compressed
      // stream; skipping the read would shift all later rows.
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
      const std::int64_t y = std::int64_t{d.Top} + row;
      if (y < 0 || y >= canvas.height) continue;
      for (int col = 0; col < d.Width; ++col) {
        const std::int64_t x = std::int64_t{d.Left} + col;
        const int index = line[static_cast<std::size_t>(col)];
        // Pixels skipped here keep the canvas's transparent value. An index beyond the colour
        // table counts as such a pixel, which also keeps the lookup below in range. With
        // transparent at -1, no index matches it.
        if (x < 0 || x >= canvas.width || index == transparent || index >= map->ColorCount)
          continue;
        const GifColorType& c = map->Colors[index];
        canvas.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                   {c.Red, c.Green, c.Blue, 255});
      }
    }
  }
  return true;
}

bool decode_gif(Bytes bytes, Image& out, std::string& error) {
  // Declared before gif so that it outlives it. DGifOpen already calls gif_read for the file's
  // header.
  GifSource src{bytes};
  int code = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&src, gif_read, &code));
  if (!gif) return fail(error, "GIF", gif_error_text(code));
  int transparent = -1;
  bool found = false;
  if (!gif_skip_to_image(gif.get(), transparent, found))
    return fail(error, "GIF", gif_error_text(gif->Error));
  if (!found) return fail(error, "GIF", "the file holds no image");
  // Fills gif->Image with the frame's position, size and colour table, and prepares the decoder
  // for DGifGetLine.
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
    return fail(error, "GIF", gif_error_text(gif->Error));
  const GifImageDesc& d = gif->Image;
  // A logical screen without a size falls back to the frame's own.
  std::uint64_t w = gif->SWidth > 0 ? gif->SWidth : std::max(d.Width, 0);
  std::uint64_t h = gif->SHeight > 0 ? gif->SHeight : std::max(d.Height, 0);
  if (!check_size(w, h, "GIF", error)) return false;
  // The frame's own rows are read even where they fall outside the canvas.
  if (!check_size(std::max(d.Width, 1), std::max(d.Height, 1), "GIF", error)) return false;
  Image canvas(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!gif_draw_frame(gif.get(), transparent, canvas))
    return fail(error, "GIF", gif_error_text(gif->Error));
  out = std::move(canvas);
  return true;
}

// ---- BMP (uncompressed 24 and 32 bits a pixel) ------------------------------------------------

std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// One channel described by a bit mask, widened to eight bits.
struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  static MaskChannel of(std::uint32_t mask) {
    MaskChannel c{mask};
    if (mask == 0) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    // The mask moved down to bit 0 is also the channel's largest value: 0xF800 gives shift 11 and
    // max 31.
    c.max = mask >> c.shift;
    return c;
  }
  // Adding 1 to an unbroken run of ones clears them all, so the AND is 0. A mask such as 0xF0F
  // leaves 0xF00 and is refused. For a full 32-bit mask the sum wraps to 0, which passes as well.
  bool contiguous() const { return mask == 0 || (max & (max + 1)) == 0; }
  std::uint8_t read(std::uint32_t px, std::uint8_t absent) const {
    if (mask == 0) return absent;
    // With mask 0xF800, a pixel of 0x8000 reads as 16, and 16 * 255 / 31 gives 131. The product is
    // 64 bits wide because a broad mask times 255 does not fit in 32.
    return static_cast<std::uint8_t>(std::uint64_t{(px & mask) >> shift} * 255 / max);
  }
};

constexpr std::uint32_t BI_RGB_ = 0, BI_BITFIELDS_ = 3, BI_ALPHABITFIELDS_ = 6;

bool decode_bmp(Bytes b, Image& out, std::string& error) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, which cover every fixed
  // field read below.
  if (b.size() < 54) return fail(error, "BMP", "the header is truncated");
  const std::uint32_t offset = le32(b, 10), header = le32(b, 14);
  if (header < 40) return fail(error, "BMP", "unsupported header version");
  const std::int32_t w = static_cast<std::int32_t>(le32(b, 18));
  const std::int32_t h = static_cast<std::int32_t>(le32(b, 22));
  const unsigned bits = le16(b, 28);
  const std::uint32_t compression = le32(b, 30);
  const bool masked = compression == BI_BITFIELDS_ || compression == BI_ALPHABITFIELDS_;
  if (!((bits == 24 && compression == BI_RGB_) ||
        (bits == 32 && (compression == BI_RGB_ || masked))))
    return fail(error, "BMP",
                "only uncompressed 24- and 32-bit images are supported (this one has " +
                    std::to_string(bits) + " bits, compression " + std::to_string(compression) +
                    ")");
  // A negative height is valid and means that rows are stored top to bottom.
  if (w <= 0 || h == 0 || h == INT32_MIN) return fail(error, "BMP", "invalid dimensions");
  const std::uint64_t width = static_cast<std::uint64_t>(w);
  const std::uint64_t height = h < 0 ? static_cast<std::uint64_t>(-std::int64_t{h}) : h;
  if (!check_size(width, height, "BMP", error)) return false;
  // Masks sit right after the 40-byte header, inside the larger ones.
  MaskChannel r = MaskChannel::of(0xFF0000), g = MaskChannel::of(0xFF00),
              bl = MaskChannel::of(0xFF), a = MaskChannel::of(0);
  if (masked) {
    // A 40-byte or 52-byte header with plain bit fields has no alpha mask; then a stays at mask 0
    // and each pixel reads as opaque.
    const bool has_alpha = compression == BI_ALPHABITFIELDS_ || header >= 56;
    if (b.size() < 54 + (has_alpha ? 16u : 12u))
      return fail(error, "BMP", "the masks are truncated");
    r = MaskChannel::of(le32(b, 54)), g = MaskChannel::of(le32(b, 58)),
    bl = MaskChannel::of(le32(b, 62));
    if (has_alpha) a = MaskChannel::of(le32(b, 66));
    if (!r.contiguous() || !g.contiguous() || !bl.contiguous() || !a.contiguous())
      return fail(error, "BMP", "invalid colour masks");
  }
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes, and (120 + 31)
  // / 32 * 4 gives 16.
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap. Dividing the remaining bytes
  // by the stride counts the whole rows present, without a product of values from the file.
  if (offset > b.size() || (b.size() - offset) / stride < height)
    return fail(error, "BMP", "the pixel data is truncated");
  Image image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const unsigned bpp = bits / 8;
  for (std::uint64_t row = 0; row < height; ++row) {
    // In a bottom-up file of 3 rows, file row 0 lands in image row 2.
    const std::uint64_t y = h > 0 ? height - 1 - row : row;  // positive height: bottom-up
    const std::uint8_t* src = b.data() + offset + row * stride;
    std::uint8_t* dst = &image.pixels[y * width * 4];
    for (std::uint64_t x = 0; x < width; ++x, src += bpp, dst += 4) {
      // Both layouts start with blue in the lowest byte, which the default masks rely on. The
      // fourth byte is widened to unsigned before the shift, since it reaches the top bit.
      const std::uint32_t px =
          bpp == 3 ? (src[0] | src[1] << 8 | std::uint32_t{src[2]} << 16)
                   : (src[0] | src[1] << 8 | src[2] << 16 | std::uint32_t{src[3]} << 24);
      dst[0] = r.read(px, 0), dst[1] = g.read(px, 0), dst[2] = bl.read(px, 0);
      dst[3] = a.read(px, 255);
    }
  }
  out = std::move(image);
  return true;
}

// ---- Format detection --------------------------------------------------------------------------

struct Format {
  bool (*matches)(Bytes);
  bool (*decode)(Bytes, Image&, std::string&);
};

constexpr Format FORMATS[] = {
    {[](Bytes b) { return starts_with(b, "\x89PNG\r\n\x1a\n"); }, decode_png},
    {[](Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }, decode_jpeg},
    {[](Bytes b) { return starts_with(b, "RIFF") && starts_with(b, "WEBP", 8); }, decode_webp},
    {[](Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); }, decode_gif},
    {[](Bytes b) { return starts_with(b, "BM"); }, decode_bmp},
};

}  // namespace

// The first matching signature decides: that decoder's result is final, and no other is tried
// after a failure. Empty input matches nothing and gets the message below.
bool decode_image_into(Bytes bytes, Image& out, std::string& error) {
  for (const Format& format : FORMATS)
    if (format.matches(bytes)) return format.decode(bytes, out, error);
  error = "The image format could not be determined";
  return false;
}

}  // namespace qf
