// Allocation of bitmap planes: one zeroed heap block holds every plane.
#include <cstdint>

#include "image/common/colour_ids.h"
#include "portrix/bitmap.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Fills in the pitches and plane pointers of a bitmap whose colour id and size are already set,
// and backs them with a single zeroed block. Default pitches come from the id's geometry; nonzero
// pitches in the bitmap can replace them after a check against the row minimum, and the chosen
// values are written back before the block size is added up. Planes 1 and 2 point into the block
// that plane 0 owns, so releasing plane 0 releases them all.
constexpr int64_t kMaxBlock = INT32_MAX;

struct Layout {
  int64_t pitch[3];
  int64_t lumaRows;
  int64_t chromaRows;
};

// A row of b-bit pixels padded to four bytes.
constexpr int64_t PaddedRow(int64_t width, int64_t bits) { return ((width * bits + 31) >> 5) * 4; }

constexpr int64_t RoundUp16(int64_t v) { return (v + 15) & ~int64_t{15}; }

// Planar sizes start from dimensions rounded up to 16. With both chroma shifts at 1, a 100 by 50
// image gets 112 by 64 luma and two 56 by 32 chroma planes, 10752 bytes in all.
Layout DefaultLayout(const PlaneGeometry& g, int64_t w, int64_t h) {
  const int64_t w16 = RoundUp16(w), h16 = RoundUp16(h);
  Layout l{};
  switch (g.kind) {
    case PlaneKind::kPacked:
      l.pitch[0] = g.pitchIsW16 ? w16 : g.bitsPerPixel == 32 ? 4 * w : PaddedRow(w, g.bitsPerPixel);
      l.lumaRows = g.lumaRows16 ? h16 : h;
      break;
    case PlaneKind::kPlanar:
      l.pitch[0] = w16;
      l.pitch[1] = l.pitch[2] = w16 >> g.chromaWidthShift;
      l.lumaRows = h16;
      l.chromaRows = h16 >> g.chromaHeightShift;
      break;
    case PlaneKind::kSemiPlanar:
      l.pitch[0] = l.pitch[1] = l.pitch[2] = w16;
      l.lumaRows = h16;
      l.chromaRows = h16 / 2;
      break;
  }
  return l;
}

// The fewest bytes a row of each plane holds.
void MinimumRows(const PlaneGeometry& g, int64_t w, int64_t out[3]) {
  out[1] = out[2] = 0;
  switch (g.kind) {
    case PlaneKind::kPacked:
      out[0] = (w * g.bitsPerPixel + 7) / 8;
      break;
    case PlaneKind::kPlanar: {
      const int64_t sub = int64_t{1} << g.chromaWidthShift;
      out[0] = w;
      // Rounds up so that an odd last column keeps its chroma sample: width 5 with shift 1 needs 3
      // bytes.
      out[1] = out[2] = (w + sub - 1) / sub;
      break;
    }
    case PlaneKind::kSemiPlanar:
      out[0] = w;
      out[1] = out[2] = (w + 1) & ~int64_t{1};  // whole chroma pairs
      break;
  }
}

}  // namespace
}  // namespace portrix

extern "C" {

uint32_t MdBitmapAlloc(MBITMAP* bmp) {
  using namespace portrix;
  if (!bmp) return 2;
  if (bmp->height < 1 || bmp->width < 1) return 3;
  const PlaneGeometry* g = FindPlaneGeometry(bmp->colorId);
  if (!g) return 3;
  const int64_t w = bmp->width, h = bmp->height;
  Layout l = DefaultLayout(*g, w, h);
  int64_t minimum[3];
  MinimumRows(*g, w, minimum);
  if (g->kind == PlaneKind::kPacked) {
    if (bmp->pitch[0] != 0) {
      if (bmp->pitch[0] < minimum[0]) return 3;
      l.pitch[0] = bmp->pitch[0];
    }
  } else if (bmp->pitch[0] != 0 && bmp->pitch[1] != 0 && bmp->pitch[2] != 0) {
    // Reached only when all three pitches are nonzero; a single 0 makes the defaults replace the
    // other two as well.
    for (int i = 0; i < 3; ++i) {
      if (bmp->pitch[i] < minimum[i]) return 3;
      l.pitch[i] = bmp->pitch[i];
    }
  }
  if (l.pitch[0] > kMaxBlock || l.pitch[1] > kMaxBlock) return 4;
  for (int i = 0; i < 3; ++i) bmp->pitch[i] = static_cast<int32_t>(l.pitch[i]);

  int64_t size = l.lumaRows * l.pitch[0];
  if (g->kind == PlaneKind::kPlanar) size += l.chromaRows * (l.pitch[1] + l.pitch[2]);
  // Planes 1 and 2 interleave in the same rows, so one pitch covers both.
  if (g->kind == PlaneKind::kSemiPlanar) size += l.chromaRows * l.pitch[1];
  if (size > kMaxBlock) return 4;

  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
  if (!block) return 4;
  // The old block goes only once the new one exists, so a failed allocation leaves it in place. On
  // entry plane[0] must therefore be null or a block that MMemFree accepts.
  if (bmp->plane[0]) MMemFree(nullptr, bmp->plane[0]);
  MMemSet(block, 0, static_cast<uint32_t>(size));
  bmp->plane[0] = block;

  const int64_t lumaBytes = l.lumaRows * l.pitch[0];
  if (g->kind == PlaneKind::kSemiPlanar) {
    // The chroma pair of 0x...2 starts with plane 2's sample, that of 0x...3 with plane 1's.
    uint8_t* chroma = block + lumaBytes;
    const bool vFirst = (bmp->colorId & 0xF) == 2;
    bmp->plane[1] = vFirst ? chroma + 1 : chroma;
    bmp->plane[2] = vFirst ? chroma : chroma + 1;
  } else if (g->kind == PlaneKind::kPlanar) {
    bmp->plane[1] = block + lumaBytes;
    bmp->plane[2] = bmp->plane[1] + l.chromaRows * l.pitch[1];
  }
  return 0;
}

// Planes 1 and 2 must not be freed separately, as they are addresses inside plane 0's block. The
// whole structure is then reset, id and size included, so a second call finds no block to free.
uint32_t MdBitmapFree(MBITMAP* bmp) {
  if (!bmp) return 2;
  if (bmp->plane[0]) MMemFree(nullptr, bmp->plane[0]);
  *bmp = MBITMAP{};
  return 0;
}

}  // extern "C"
