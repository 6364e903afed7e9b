// Summed-area tables: running row sums added to the row above.
#include "engines/tagger/integral_image.h"

#include "engines/base/integral_image.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// A null table counts as fitting, because the squared and tilted tables are optional. The stride
// may exceed the width but not fall below it.
bool FitsSource(const GreyView& source, const Int32View* table) {
  return !table || (table->pixels && table->width == source.width + 1 &&
                    table->height == source.height + 1 && table->stride >= table->width);
}

bool Fits(const GreyView& source, const Int32View& sum, const Int32View* sqsum,
          const Int32View* tilted) {
  return source.pixels && source.width >= 1 && source.height >= 1 && FitsSource(source, &sum) &&
         FitsSource(source, sqsum) && FitsSource(source, tilted);
}

// The squares are accumulated unsigned in the caller's signed table. A face of 11200 pixels at 255
// reaches 728280000, well inside the signed range in which RectangleSum reads it.
void Sums(const GreyView& source, const Int32View& sum, const Int32View* sqsum) {
  SmallIntegral(source.pixels, source.stride, source.width, source.height, sum.pixels, sum.stride,
                sqsum ? reinterpret_cast<uint32_t*>(sqsum->pixels) : nullptr,
                sqsum ? sqsum->stride : 0);
}

}  // namespace

// A mismatch is not reported: the tables simply keep their old contents, so callers check sizes
// themselves, as WienerFilter does.
void fr_kfIntegral(const GreyView& source, const Int32View& sum, const Int32View* sqsum) {
  if (Fits(source, sum, sqsum, nullptr)) Sums(source, sum, sqsum);
}

void fr_kfIntegralEx(MMEM_HANDLE memory, const GreyView& source, const Int32View& sum,
                     const Int32View* sqsum, const Int32View* tilted) {
  if (!Fits(source, sum, sqsum, tilted)) return;
  if (!tilted) {
    Sums(source, sum, sqsum);
    return;
  }
  // The work row is obtained before any table is written, so when memory runs out sum and sqsum
  // stay untouched as well.
  WorkBuffer<int32_t> row(memory, static_cast<size_t>(source.width) + 1);
  if (!row) return;
  Sums(source, sum, sqsum);
  TiltedIntegral(source.pixels, source.stride, source.width, source.height, tilted->pixels,
                 tilted->stride, row.get());
}

}  // namespace portrix::tagger
