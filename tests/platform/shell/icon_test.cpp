#include "platform/shell/icon.h"

#include <gtest/gtest.h>

#include "src/app_icon.h"

namespace qf::shell {
namespace {

TEST(AppIcon, IsAnOpaqueBlueDiscOnTransparency) {
  auto decoded = decode_image(APP_ICON_PNG);
  ASSERT_TRUE(decoded) << decoded.error();
  auto icon = window_icon(decoded->get());
  ASSERT_TRUE(icon) << icon.error();
  GdkPixbuf* p = icon->get();
  ASSERT_EQ(gdk_pixbuf_get_width(p), 64);
  ASSERT_EQ(gdk_pixbuf_get_height(p), 64);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(p), 4);
  const int stride = gdk_pixbuf_get_rowstride(p);
  const guchar* px = gdk_pixbuf_read_pixels(p);
  auto at = [&](int x, int y) {
    const guchar* q = px + y * stride + x * 4;
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  const std::array<int, 4> blue{0x3B, 0x82, 0xF6, 255}, clear{0, 0, 0, 0};
  int min_x = 64, max_x = -1, min_y = 64, max_y = -1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto c = at(x, y);
      ASSERT_TRUE(c == blue || c == clear) << x << "," << y;
      if (c != blue) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  EXPECT_EQ(min_x, 8);
  EXPECT_EQ(max_x, 55);
  EXPECT_EQ(min_y, 8);
  EXPECT_EQ(max_y, 55);
  EXPECT_EQ(at(32, 32), blue);
  EXPECT_EQ(at(8, 8), clear);  // a disc, not a square
  EXPECT_LT(APP_ICON_PNG.size(), 1024u);
}

TEST(AppIcon, BrokenBytesAreADecodeError) {
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_image(junk));
  EXPECT_FALSE(window_icon(nullptr));
}

}  // namespace
}  // namespace qf::shell
