// Summed-area tables: running row sums added to the row above.
#include "engines/tagger/integral_image.h"

#include "engines/base/integral_image.h"

namespace portrix::tagger {
namespace {

bool FitsSource(const GreyView& source, const Int32View* table) {
  return !table || (table->pixels && table->width == source.width + 1 &&
                    table->height == source.height + 1 && table->stride >= table->width);
}

// The triangle sums from their definition, one source row run at a time.
void FillTilted(const GreyView& source, const Int32View& tilted) {
  for (int32_t x = 0; x <= source.width; ++x) tilted.At(x, 0) = 0;
  for (int32_t ty = 1; ty <= source.height; ++ty) {
    for (int32_t tx = 0; tx <= source.width; ++tx) {
      int32_t total = 0;
      for (int32_t y = 0; y < ty; ++y) {
        const int32_t reach = ty - y - 1;
        int32_t from = tx - 1 - reach;
        int32_t to = tx - 1 + reach;
        if (from < 0) from = 0;
        if (to > source.width - 1) to = source.width - 1;
        for (int32_t x = from; x <= to; ++x) total += source.At(x, y);
      }
      tilted.At(tx, ty) = total;
    }
  }
}

}  // namespace

void fr_kfIntegral(const GreyView& source, const Int32View& sum, const Int32View* sqsum,
                   const Int32View* tilted) {
  if (!source.pixels || source.width < 1 || source.height < 1 || !FitsSource(source, &sum) ||
      !FitsSource(source, sqsum) || !FitsSource(source, tilted)) {
    return;
  }
  SmallIntegral(source.pixels, source.stride, source.width, source.height, sum.pixels, sum.stride,
                sqsum ? reinterpret_cast<uint32_t*>(sqsum->pixels) : nullptr,
                sqsum ? sqsum->stride : 0);
  if (tilted) FillTilted(source, *tilted);
}

}  // namespace portrix::tagger
