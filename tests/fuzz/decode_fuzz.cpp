// libFuzzer entry for the image decoders: any bytes must end in an image or a message, within
// the pixel limit, without a crash, a leak or undefined behaviour.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/image/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qf::Image image;
  std::string error;
  if (qf::decode_image_into({data, size}, image, error)) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels == 0 || pixels > qf::MAX_IMAGE_PIXELS || image.pixels.size() != pixels * 4)
      std::abort();
  } else if (error.empty()) {
    std::abort();  // a failure must say why
  }
  return 0;
}
