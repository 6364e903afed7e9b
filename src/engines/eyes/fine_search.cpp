// The fine eye search: each half of an upright face resized to a 90-pixel-wide grey image
// (the right half mirrored, so that one cascade serves both eyes), the open-eye cascade run
// over six scales, hits grouped, one eye kept per half; the closed-eye cascade when the open
// one finds neither eye; a missing eye filled in from the other.
#include <array>
#include <cstddef>
#include <initializer_list>

#include "engines/base/base_library.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "engines/eyes/model_tables.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Finds both eyes in one upright face and writes them back as rectangles in the source image's
// coordinates. LocateFine crops the two halves into 90-pixel-wide grey images, SearchWindows runs
// a cascade over each through ScanWindows and keeps at most one grouped window, and LocateFine
// maps that window back and settles the missing or implausible cases. The engine record made by
// InitFine holds the cascades, one grey image, both integrals and the storage; a search overwrites
// the integrals, so one engine serves one call at a time. CollectWindows shares the scan but
// returns the boxes ungrouped.
constexpr int32_t kEyeWidth = 90;
// For a square 200-pixel face both heights keep the same scale of about 0.9: 100 x 120 pixels
// become 90 x 108 without a hint, and 100 x 72 become 90 x 65 with one.
constexpr int32_t kEyeRows = 108;    // without a coarse hint
constexpr int32_t kHintedRows = 65;  // with one
constexpr int32_t kScales = 6;       // the locator's cascades: scale entries 2..7 below
constexpr int32_t kFirstScale = 2;
constexpr int32_t kBigClass = 7;       // classes of more hits than this are preferred
constexpr int32_t kClosedEyeLift = 4;  // a closed eye's centre lies this far above its window's

// 1.15^k rounded to six decimals, and floor(2^24 1.15^k).
constexpr double kScale115[12] = {1.0,      1.15,    1.3225,   1.520875, 1.749006, 2.011357,
                                  2.313061, 2.66002, 3.059023, 3.517876, 4.045558, 4.652391};
// For k = 2 this is 2^20 x 529 / 25 = 22187868, the value asserted below. Beyond k = 12 the shift
// 24 - 2k would be negative.
constexpr int32_t Q24Power(int k) {
  // Exact in 64 bits: 2^24 x 23^k / 20^k = 2^(24 - 2k) x 23^k / 5^k for k <= 12.
  uint64_t num = uint64_t(1) << (24 - 2 * k), den = 1;
  for (int i = 0; i < k; ++i) num *= 23, den *= 5;
  return int32_t(num / den);
}
constexpr auto kFactor115 = [] {
  std::array<int32_t, 12> f{};
  for (int k = 0; k < 12; ++k) f[size_t(k)] = Q24Power(k);
  return f;
}();
static_assert(kFactor115[2] == 22187868 && kFactor115[7] == 44627728);
static_assert(kFirstScale + kFineMaxScales <= 12, "a loaded cascade's scales have table entries");

// The margin is what RunFineCascade reports for the window; SearchWindows uses it to decide
// between classes of equal hit count.
struct Hit {
  EyeBox box;
  int64_t margin;
};

// Two windows belong together when both start and size nearly agree. With a.w = 20 the starts may
// differ by 4 pixels and b.w may run from 17 to 24; 16 fails because int(1.2 x 16 + 0.5) = 19 is
// below 20.
int32_t HitsEqual(const void* pa, const void* pb, void*) {
  const EyeBox& a = static_cast<const Hit*>(pa)->box;
  const EyeBox& b = static_cast<const Hit*>(pb)->box;
  const int32_t d = int32_t(0.2 * a.w + 0.5);
  return a.x - d <= b.x && b.x <= a.x + d && a.y - d <= b.y && b.y <= a.y + d &&
         b.w <= int32_t(1.2 * a.w + 0.5) && a.w <= int32_t(1.2 * b.w + 0.5);
}

// Integrates the eye image and runs the cascade over every window of every scale it was
// loaded with, the largest first, appending each passing window to hits: a Hit, or only its
// box when boxesOnly. 0, or 4 when out of memory; *stopped when a callback ended the search.
ENGINE_RESULT ScanWindows(ImageHeader* sum, ImageHeader* squareSum, ImageHeader* eyeImage,
                          FineCascade* cascade, MMEM_HANDLE memory, ELCallback callback,
                          void* userData, Seq* hits, bool boxesOnly, bool* stopped) {
  *stopped = false;
  Integral(eyeImage, sum, squareSum);
  // The strides are passed in elements, hence the byte steps divided by 4.
  BindFineCascade(cascade, reinterpret_cast<const int32_t*>(sum->data), sum->step / 4,
                  reinterpret_cast<const uint32_t*>(squareSum->data), squareSum->step / 4);
  const int32_t iw = eyeImage->width, ih = eyeImage->height;
  for (int32_t i = cascade->scaleCount - 1; i >= 0; --i) {
    const double s = kScale115[i + kFirstScale];
    const int32_t ww = int32_t(cascade->windowWidth * s + 0.5);
    const int32_t wh = int32_t(cascade->windowHeight * s + 0.5);
    // Positions advance by s, not by one pixel. A cascade window 20 wide at s = 2.011357 gives ww
    // = 40 and nx = 23 in a 90-pixel image, so the last x is 44 and the window ends at 84.
    const int32_t nx = int32_t((iw - ww - 2 * s) / s + 0.5);
    const int32_t ny = int32_t((ih - wh - s) / s + 0.5);
    PrepareFineScale(cascade, s, kFactor115[size_t(i + kFirstScale)]);
    for (int32_t r = 0; r < ny; ++r) {
      const int32_t y = int32_t(r * s + 0.5);
      // y only grows with r, so once the cascade's reach passes the bottom edge the remaining rows
      // of this scale would too.
      if (y + cascade->reachY > ih) break;
      for (int32_t k = 0; k < nx; ++k) {
        const int32_t x = int32_t(k * s + 0.5);
        if (x + cascade->reachX > iw) break;
        int64_t margin = 0;
        // A return of -1 means the window passed; any other value is a rejection.
        if (RunFineCascade(cascade, x, y, &margin) != -1) continue;
        const Hit hit{{x, y, ww, wh}, margin};
        // The element size of hits must match boxesOnly: EyeBox when it is true, Hit when it is
        // false.
        if (!base::SeqPush(hits, boxesOnly ? static_cast<const void*>(&hit.box) : &hit, memory))
          return FD_ERR_NO_MEMORY;
      }
    }
    // The callback is asked once after each scale, the last included. A stop still returns FD_OK,
    // so callers must test *stopped before they use the hits.
    if (callback && callback(0, userData) == 1) {
      *stopped = true;
      return FD_OK;
    }
  }
  return FD_OK;
}

}  // namespace

// Edges are inclusive and the shared area must exceed a tenth of both rectangles. For 0..9 squares
// against 6..15 squares it is 16 > 10 and returns 1; against 7..16 it is 9 and returns 0.
// Rectangles that share just one column or row count as apart.
int32_t OverlapsEnough(int32_t l1, int32_t t1, int32_t r1, int32_t b1, int32_t l2, int32_t t2,
                       int32_t r2, int32_t b2) {
  const int32_t l = l1 > l2 ? l1 : l2, t = t1 > t2 ? t1 : t2;
  const int32_t r = r1 < r2 ? r1 : r2, b = b1 < b2 ? b1 : b2;
  if (l >= r || t >= b) return 0;
  const int64_t i = int64_t(r - l + 1) * (b - t + 1);
  const int64_t a1 = int64_t(r1 - l1 + 1) * (b1 - t1 + 1);
  const int64_t a2 = int64_t(r2 - l2 + 1) * (b2 - t2 + 1);
  return i > a1 / 10 && i > a2 / 10;
}

namespace {

// Running totals of one class of hits. Average needs n > 0 and rounds halves up: a sum of 10 over
// 4 hits gives (20 + 4) / 8 = 3.
struct ClassSum {
  int64_t x, y, w, h;
  int32_t n;
  int64_t margin;
  EyeBox Average() const {
    auto avg = [this](int64_t s) { return int32_t((2 * s + n) / (2 * n)); };
    return {avg(x), avg(y), avg(w), avg(h)};
  }
};

}  // namespace

// A null cascade is a normal case that finds nothing. The eye is written only when *found becomes
// true, and a stopped search reports FD_OK with nothing found.
ENGINE_RESULT SearchWindows(MemStorage* storage, ImageHeader* sum, ImageHeader* squareSum,
                            ImageHeader* eyeImage, FineCascade* cascade, MMEM_HANDLE memory,
                            int32_t minNeighbours, ELCallback callback, void* userData, bool* found,
                            EyeBox* eye) {
  *found = false;
  if (!cascade) return FD_OK;
  // The hits and their labels live in a child storage, so the one release at the end drops them
  // together and the caller's storage does not grow with each search.
  MemStorage* child = base::CreateChildMemStorage(storage, memory);
  Seq* hits = child ? base::CreateSeq(0, sizeof(Seq), sizeof(Hit), child, memory) : nullptr;
  if (!hits) {
    base::ReleaseMemStorage(&child, memory);
    return FD_ERR_NO_MEMORY;
  }
  bool stopped = false;
  ENGINE_RESULT result = ScanWindows(sum, squareSum, eyeImage, cascade, memory, callback, userData,
                                     hits, false, &stopped);
  if (result == FD_OK && !stopped && hits->total > 0) {
    Seq* labels = nullptr;
    const int32_t classes = base::PartitionSeq(memory, hits, child, &labels, HitsEqual, nullptr, 0);
    auto* sums =
        classes > 0 && labels
            ? static_cast<ClassSum*>(base::Alloc(uint32_t(classes) * sizeof(ClassSum), memory))
            : nullptr;
    if (!sums) {
      result = FD_ERR_NO_MEMORY;
    } else {
      for (int32_t c = 0; c < classes; ++c) sums[c] = {0, 0, 0, 0, 0, 0};
      for (int32_t j = 0; j < hits->total; ++j) {
        const Hit& hit = *reinterpret_cast<const Hit*>(base::GetSeqElem(hits, j, nullptr));
        const EyeBox& h = hit.box;
        ClassSum& c = sums[*reinterpret_cast<const int32_t*>(base::GetSeqElem(labels, j, nullptr))];
        c.x += h.x, c.y += h.y, c.w += h.w, c.h += h.h, ++c.n;
        // A class is judged by its strongest window, while its box is the average of all its
        // windows.
        if (hit.margin > c.margin) c.margin = hit.margin;
      }
      // The target size: the hit count of the preferred big class (overlapping classes
      // compete by hits, others by the rightmost centre), else the largest hit count.
      int32_t chosenHits = 0, largest = 0;
      EyeBox chosen{0, 0, 0, 0};
      for (int32_t c = 0; c < classes; ++c) {
        if (sums[c].n > largest) largest = sums[c].n;
        if (sums[c].n <= kBigClass) continue;
        const EyeBox b = sums[c].Average();
        // The chosen box starts empty at the origin and overlaps nothing, so the first big class
        // is compared by centre alone. Since the right half is mirrored, a larger x lies nearer
        // the middle of the face in both halves.
        const bool overlap = OverlapsEnough(b.x, b.y, b.x + b.w, b.y + b.h, chosen.x, chosen.y,
                                            chosen.x + chosen.w, chosen.y + chosen.h);
        if (overlap ? sums[c].n > chosenHits : b.x + (b.w >> 1) > chosen.x + (chosen.w >> 1)) {
          chosen = b;
          chosenHits = sums[c].n;
        }
      }
      // The target is a hit count, not a class. If big classes of 12 and 9 hits stand apart and
      // the 9 lies further right, the target is 9, and every class of exactly 9 hits then competes
      // by margin.
      const int32_t target = chosenHits ? chosenHits : largest;
      int64_t best = 0;
      for (int32_t c = 0; c < classes; ++c) {
        // When even the target count is below minNeighbours, no class qualifies and the half has
        // no eye.
        if (sums[c].n != target || sums[c].n < minNeighbours) continue;
        // best starts at 0, so a class whose margin is not positive is never taken; of two equal
        // margins the earlier class stays.
        if (sums[c].margin > best) {
          best = sums[c].margin;
          *eye = sums[c].Average();
          *found = true;
        }
      }
      base::Free(reinterpret_cast<void**>(&sums), memory);
    }
  }
  base::ReleaseMemStorage(&child, memory);
  return result;
}

// Unlike SearchWindows this needs a non-null cascade, and boxes must be a sequence of EyeBox.
// After a stop the caller sees FD_OK with an empty sequence, never a partial list.
ENGINE_RESULT CollectWindows(ImageHeader* sum, ImageHeader* squareSum, ImageHeader* eyeImage,
                             FineCascade* cascade, MMEM_HANDLE memory, ELCallback callback,
                             void* userData, Seq* boxes) {
  bool stopped = false;
  const ENGINE_RESULT result = ScanWindows(sum, squareSum, eyeImage, cascade, memory, callback,
                                           userData, boxes, true, &stopped);
  if (stopped) base::ClearSeq(boxes);
  return result;
}

namespace {

// Changes only the header heights; the buffers stay as allocated for kEyeRows, so rows must not
// exceed that. The integrals carry one extra row: 65 image rows need 66.
void SetRows(FineEngine* engine, int32_t rows) {
  engine->grey->height = rows;
  engine->sum->height = rows + 1;
  engine->squareSum->height = rows + 1;
}

}  // namespace

ENGINE_RESULT InitFine(MMEM_HANDLE memory, FineEngine** out) {
  auto* engine = static_cast<FineEngine*>(base::Alloc(sizeof(FineEngine), memory));
  if (!engine) return FD_ERR_NO_MEMORY;
  // Zeroing first lets ReleaseFine tell what was created when a later step fails.
  MMemSet(engine, 0, sizeof(FineEngine));
  const ModelBytes open = OpenEyeTable(), closed = ClosedEyeTable();
  // An untrained table loads as no cascade: the fine path then finds no eye.
  engine->open = LoadFineCascade(open.data, open.size, kScales, memory);
  engine->closed = LoadFineCascade(closed.data, closed.size, kScales, memory);
  engine->grey = base::CreateImage(kEyeWidth, kEyeRows, 8, 1, memory);
  engine->sum = base::CreateImage(kEyeWidth + 1, kEyeRows + 1, kSigned32, 1, memory);
  engine->squareSum = base::CreateImage(kEyeWidth + 1, kEyeRows + 1, kSigned32, 1, memory);
  engine->storage = base::CreateMemStorage(0, memory);
  // A missing cascade is accepted only when its table is empty. A table with bytes that fails to
  // load ends the set-up, and that too is reported as FD_ERR_NO_MEMORY.
  const bool tablesOk = (open.size == 0 || engine->open) && (closed.size == 0 || engine->closed);
  if (!tablesOk || !engine->grey || !engine->sum || !engine->squareSum || !engine->storage) {
    ReleaseFine(memory, engine);
    return FD_ERR_NO_MEMORY;
  }
  for (ImageHeader* image : {engine->grey, engine->sum, engine->squareSum})
    MMemSet(image->data, 0, MUInt32(image->height * image->step));
  *out = engine;
  return FD_OK;
}

// The members are released before the record that holds their pointers. The handle is passed by
// value, so the caller's copy is not cleared and must not be used again.
ENGINE_RESULT ReleaseFine(MMEM_HANDLE memory, FineEngine* engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  FreeFineCascade(&engine->open, memory);
  FreeFineCascade(&engine->closed, memory);
  base::ReleaseImage(&engine->grey, memory);
  base::ReleaseImage(&engine->sum, memory);
  base::ReleaseImage(&engine->squareSum, memory);
  base::ReleaseMemStorage(&engine->storage, memory);
  base::Free(reinterpret_cast<void**>(&engine), memory);
  return FD_OK;
}

// Only face 0 is searched. On entry a flag of 1 says that the result already holds two coarse
// rectangles to refine; on exit the flag tells whether eyes were placed. Faces of another
// orientation return FD_OK with the result untouched.
ENGINE_RESULT LocateFine(MMEM_HANDLE memory, FineEngine* engine, const FDOffscreen* image,
                         const ELFaceList* faces, ELEyeList* eyes, ELCallback callback,
                         void* userData) {
  if (!engine || !image || !faces || !eyes || !eyes->results || !eyes->flags || image->width < 1 ||
      image->height < 1 || faces->count < 1 || faces->count > KVEL_MAX_FACES || !faces->rects ||
      !faces->orientations || !FaceIsValid(*image, *faces, 0))
    return FD_ERR_INVALID_PARAM;
  const int32_t l = faces->rects[0], t = faces->rects[1];
  const int32_t r = faces->rects[2], b = faces->rects[3];
  const int32_t orientation = faces->orientations[0];
  ELEyeResult& result = eyes->results[0];
  int32_t& flag = eyes->flags[0];
  if (orientation != FACE_ORIENT_0) return FD_OK;  // the driver turns faces upright first

  // The first half uses the engine's own grey image; the second needs its own because both crops
  // must still be there if the closed-eye pass follows.
  ImageHeader* second = base::CreateImage(kEyeWidth, kEyeRows, 8, 1, memory);
  if (!second) return FD_ERR_WORK_IMAGE;
  MMemSet(second->data, 0, MUInt32(second->height * second->step));
  base::ClearMemStorage(engine->storage, memory);

  // The face edges are inclusive: 100..299 gives W = 200, W2 = 100 and Q = 50.
  const int32_t W = r - l + 1, H = b - t + 1;
  const int32_t W2 = W / 2, Q = W / 4;
  // Taken before the flag is overwritten with the outcome further down.
  const bool hint = flag == 1;
  int32_t rows, regionHeight, minNeighbours, stages;
  int32_t cx[2], cy[2], rx[2], ry[2];
  if (hint) {
    const int32_t D = 9 * H / 50;
    regionHeight = 9 * H / 25;
    for (int e = 0; e < 2; ++e) {
      const int32_t* box = e == 0 ? result.first : result.second;
      cx[e] = box[0] + box[2] / 2;
      cy[e] = box[1] + box[3] / 2;
      // The region is W2 wide around the hinted centre and is shifted, not shrunk, at the image
      // edge. In a 640-pixel-wide image with Q = 50, a centre at 600 gives 639 - 100 = 539. cx
      // itself stays put, as it is the fallback position.
      rx[e] = cx[e] < Q ? 0 : (cx[e] + Q < image->width ? cx[e] - Q : image->width - 1 - W2);
      ry[e] = cy[e] < D
                  ? 0
                  : (cy[e] + D < image->height ? cy[e] - D : image->height - 1 - regionHeight);
    }
    rows = kHintedRows, minNeighbours = 3, stages = 9;
  } else {
    regionHeight = 3 * H / 5;
    rx[0] = l, rx[1] = l + W2, ry[0] = ry[1] = t;
    cx[0] = l + Q, cx[1] = l + W2 + Q, cy[0] = cy[1] = t + 3 * H / 10;
    rows = kEyeRows, minNeighbours = 2, stages = 7;
  }
  // Set on every call, since the engine keeps the value of the previous one. Only the open-eye
  // cascade is limited here, and never beyond the stages it has.
  if (engine->open)
    engine->open->stagesInUse =
        stages < engine->open->stageCount ? stages : engine->open->stageCount;
  SetRows(engine, rows);
  second->height = rows;

  ImageHeader* images[2] = {engine->grey, second};
  ENGINE_RESULT status = FD_OK;
  for (int e = 0; e < 2 && status == FD_OK; ++e) {
    // The loop index doubles as the mirror argument: 0 leaves the left half as it is, 1 flips the
    // right half.
    if (CropRegion(*image, images[e], rx[e], ry[e], W2, regionHeight, e, FACE_ORIENT_0) != 0)
      status = FD_ERR_WORK_IMAGE;
  }
  bool found[2] = {false, false};
  EyeBox box[2] = {};
  bool closed = false;
  for (int e = 0; e < 2 && status == FD_OK; ++e) {
    status = SearchWindows(engine->storage, engine->sum, engine->squareSum, images[e], engine->open,
                           memory, minNeighbours, callback, userData, &found[e], &box[e]);
  }
  if (status == FD_OK && !found[0] && !found[1] && engine->closed) {
    closed = true;
    for (int e = 0; e < 2 && status == FD_OK; ++e) {
      status =
          SearchWindows(engine->storage, engine->sum, engine->squareSum, images[e], engine->closed,
                        memory, minNeighbours, callback, userData, &found[e], &box[e]);
    }
  }
  if (status == FD_OK) {
    const bool placed = (found[0] || hint) && (found[1] || hint);
    // A hint alone is enough for a flag of 1: when neither cascade finds anything, the coarse
    // rectangles are kept.
    flag = placed || found[0] || found[1] ? 1 : 0;
    int32_t ex[2], ey[2], ew[2], eh[2], dy[2] = {0, 0};
    int32_t* rects[2] = {result.first, result.second};
    for (int e = 0; e < 2; ++e) {
      ex[e] = cx[e], ey[e] = cy[e], ew[e] = rects[e][2], eh[e] = rects[e][3];
      if (!found[e]) continue;
      const EyeBox& f = box[e];
      const int32_t lift = closed ? kClosedEyeLift : 0;
      // Undoes the mirroring for the right half. With W2 = 100, rx = {100, 200} and a window at x
      // = 30 of width 20, the left column 40 maps to 144 and the right column 50 to 255.
      const int32_t column = e == 0 ? (f.w >> 1) + f.x : kEyeWidth - f.x - (f.w >> 1);
      ex[e] = column * W2 / kEyeWidth + rx[e];
      // The lift is in rows of the search image, so it has to be taken off before scaling to
      // source pixels.
      ey[e] = (f.y + (f.h >> 1) - lift) * regionHeight / rows + ry[e];
      ew[e] = f.w * W2 / kEyeWidth;
      eh[e] = f.h * regionHeight / rows;
      dy[e] = ey[e] - cy[e];
    }
    // The missing eye takes the size of the found one. With a hint it keeps its own x and moves
    // vertically as far as the found eye moved from its hint.
    if (found[0] != found[1]) {
      const int have = found[0] ? 0 : 1, miss = 1 - have;
      ew[miss] = ew[have], eh[miss] = eh[have];
      ey[miss] = cy[miss] + dy[have];
      if (!hint) {
        // Reflection across the middle of the face: with l = 100 and W = 200, an eye at 150 puts
        // the other at 250.
        ex[miss] = 2 * l + W - ex[have];
        ey[miss] = ey[have];
      }
    }
    eyes->found = flag;
    result.code = flag ? 2 : 0;
    for (int e = 0; e < 2; ++e) {
      const int32_t x = ex[e] - (ew[e] >> 1), y = ey[e] - (eh[e] >> 1);
      // Clamping at 0 moves the rectangle without reducing its size.
      rects[e][0] = x < 0 ? 0 : x;
      rects[e][1] = y < 0 ? 0 : y;
      rects[e][2] = ew[e];
      rects[e][3] = eh[e];
    }
    if (eyes->found) {
      const int64_t dx = int64_t(result.first[0] + (result.first[2] >> 1)) -
                         (result.second[0] + (result.second[2] >> 1));
      const int64_t ddy = int64_t(result.first[1] + (result.first[3] >> 1)) -
                          (result.second[1] + (result.second[3] >> 1));
      // Comparing squares avoids a root: for W = 240 the limit is 20 pixels, so a distance of 19
      // gives 51984 < 57600 and fails, while 20 is kept.
      if (144 * (dx * dx + ddy * ddy) < int64_t(W) * W) {
        // Eyes closer than a twelfth of the face are not a pair.
        eyes->found = 0;
        flag = 0;
        for (int k = 0; k < 4; ++k) result.first[k] = result.second[k] = 0;
        // The rejected pair is cleared first, and the fallback's result becomes the return value
        // of the whole call.
        status = PlaceFallback(*image, l, t, r, b, orientation, eyes, memory);
      }
    }
  }
  // Every path past the earlier SetRows comes through here, errors included, so the engine gets
  // its full height back and the second image is released.
  SetRows(engine, kEyeRows);
  base::ReleaseImage(&second, memory);
  return status;
}

}  // namespace portrix::eyes
