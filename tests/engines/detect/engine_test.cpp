/*
 * Runs the face detector from creation through still-image detection to release, using synthetic
 * models and drawn pictures. Scenes hold a square that is dark above and bright below; Make lays
 * them out in a pixel format, and the Engine fixture searches them and keeps the rectangles and
 * orientations. Results are checked against the place where the square was drawn, in input pixels.
 * Some tests reach through the handle into the engine's own state to set a level by hand or shrink
 * a buffer limit. The last two cover failing allocations and running wholly inside a caller's
 * arena.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detector_picture.h"
#include "engines/detect/detector_context.h"
#include "portrix/face_detect.h"
#include "portrix/memory.h"
#include "support/allocation_failure.h"
#include "synthetic_models.h"
#include "turned_image.h"

namespace portrix {
namespace {

using detect::CreateEngine;
using testing::kFormats;
using testing::Make;
using testing::Picture;

// Owns one engine together with its models and result arrays. The constructor keeps the creation
// code in result, which a test should check before calling Detect. The arrays have room for 64
// faces, so a larger face limit would need larger arrays.
struct Engine {
  explicit Engine(int priority = 8, int scale = 24, int faces = 40,
                  MMEM_HANDLE handleMemory = nullptr)
      : memory(handleMemory) {
    // The models are built before creation and, as a member, are destroyed after the destructor
    // body has released the engine.
    testing::BuildSyntheticModels(&models);
    result = CreateEngine(memory, &handle, priority, scale, faces, models.set);
  }
  // The handle starts null and release accepts null, so this also works after a failed creation.
  ~Engine() { KFD_UninitialFaceEngine(memory, handle); }
  ENGINE_RESULT Detect(FDOffscreen* image) {
    // The count is preset to -7, which tells a call that left the output alone from one that found
    // no face and wrote 0.
    out = {rects, -7, orients};
    return KFD_StillImageFaceDetection(memory, handle, image, &out, nullptr, nullptr);
  }
  MMEM_HANDLE memory;
  testing::SyntheticModels models;
  FDEngineHandle* handle = nullptr;
  ENGINE_RESULT result;
  FDRect rects[64];
  FACE_ORIENT orients[64];
  FDFaceResult out{};
};

// A grey scene with one synthetic face: a square, dark above and bright below.
testing::SquareImage Scene(int side, int x, int y, int size, uint32_t seed = 1) {
  testing::SquareImage image = testing::RandomImage(side, seed, 30);
  for (auto& v : image.p) v = static_cast<uint8_t>(v + 110);
  // With size 48, rows 0 to 23 of the square are 30 and rows 24 to 47 are 220. The square must lie
  // inside the image, as the loop does no clipping.
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) image.at(x + i, y + j) = j < size / 2 ? 30 : 220;
  return image;
}

TEST(DetectEngine, CreationRefusesBadArguments) {
  testing::SyntheticModels models;
  testing::BuildSyntheticModels(&models);
  // A marker that is never dereferenced: the check after the failures shows that a refused
  // creation does not write the caller's handle.
  FDEngineHandle* handle = reinterpret_cast<FDEngineHandle*>(0x10);
  EXPECT_EQ(CreateEngine(nullptr, &handle, 8, 24, 0, models.set), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(CreateEngine(nullptr, nullptr, 8, 24, 40, models.set), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(CreateEngine(nullptr, &handle, 8, 26, 40, models.set), FD_ERR_INVALID_PARAM);
  // A face count near the 32-bit limit has to be reported as a bad parameter, not as a lack of
  // memory.
  EXPECT_EQ(CreateEngine(nullptr, &handle, 8, 24, 0x7FFFFFF0, models.set), FD_ERR_INVALID_PARAM);
  // A table that is not there (an empty stand-in) or broken cannot be loaded.
  detect::ModelSet missing = models.set;
  missing.lut[4].bytes = 0;
  EXPECT_EQ(CreateEngine(nullptr, &handle, 8, 24, 40, missing), FD_ERR_MODEL);
  // A fresh copy of the set, so that just one table is wrong at a time and models.set stays whole
  // for the creations below.
  detect::ModelSet broken = models.set;
  broken.sparse[2].bytes -= 2;
  EXPECT_EQ(CreateEngine(nullptr, &handle, 8, 24, 40, broken), FD_ERR_MODEL);
  EXPECT_EQ(handle, reinterpret_cast<FDEngineHandle*>(0x10));
  // Scales 0 and 1 build the smallest engine.
  for (int scale : {0, 1, 25}) {
    EXPECT_EQ(CreateEngine(nullptr, &handle, 8, scale, 1, models.set), FD_OK);
    KFD_UninitialFaceEngine(nullptr, handle);
  }
  EXPECT_EQ(KFD_UninitialFaceEngine(nullptr, nullptr), FD_OK);
}

TEST(DetectEngine, DetectionRefusesBadInput) {
  Engine e;
  ASSERT_EQ(e.result, FD_OK);
  std::vector<uint8_t> grey(120 * 90, 128);
  Picture p = Make(grey, 120, 90, FD_FMT_I420);
  // Complete output, so that the one null argument in each call below is the sole reason for its
  // refusal.
  FDFaceResult out{e.rects, -7, e.orients};
  EXPECT_EQ(KFD_StillImageFaceDetection(nullptr, nullptr, &p.image, &out, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFD_StillImageFaceDetection(nullptr, e.handle, nullptr, &out, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFD_StillImageFaceDetection(nullptr, e.handle, &p.image, nullptr, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  // A result without arrays is refused like a missing result.
  FDFaceResult noArrays{nullptr, 0, nullptr};
  EXPECT_EQ(KFD_StillImageFaceDetection(nullptr, e.handle, &p.image, &noArrays, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  // The copy has its own format field, but its plane pointers lead into p, which stays alive
  // through the call.
  Picture other = p;
  other.image.format = 0x701;
  EXPECT_EQ(e.Detect(&other.image), FD_ERR_UNSUPPORTED);
  Picture noChroma = p;
  // I420 needs three planes, so losing the last one is a bad parameter and not an unsupported
  // format.
  noChroma.image.plane[2] = nullptr;
  EXPECT_EQ(e.Detect(&noChroma.image), FD_ERR_INVALID_PARAM);
  // Too elongated: nothing touched. Ratio 7 is searched; sizes are evened in place.
  Picture thin = Make(std::vector<uint8_t>(100 * 800, 128), 100, 800, FD_FMT_I420);
  EXPECT_EQ(e.Detect(&thin.image), FD_OK);
  EXPECT_EQ(e.out.count, -7);
  // 101 x 701 is evened to 100 x 700, a ratio of exactly 7, so the limit itself is still accepted.
  // The count of 0 shows that the output was written this time.
  Picture odd = Make(std::vector<uint8_t>(101 * 701, 128), 101, 701, FD_FMT_I420);
  EXPECT_EQ(e.Detect(&odd.image), FD_OK);
  EXPECT_EQ(e.out.count, 0);
  EXPECT_EQ(odd.image.width, 100);
  EXPECT_EQ(odd.image.height, 700);
  // A single pixel cannot be evened to a usable size, but unlike the elongated picture it still
  // gets a count of 0.
  Picture one = Make(std::vector<uint8_t>(1, 128), 1, 1, FD_FMT_I420);
  EXPECT_EQ(e.Detect(&one.image), FD_OK);
  EXPECT_EQ(e.out.count, 0);
}

TEST(DetectEngine, OutputOrderAndVersion) {
  Engine e;
  EXPECT_EQ(KFD_SetFaceOutPriority(nullptr, 1), FD_ERR_INVALID_PARAM);
  auto* context = static_cast<detect::FDEngine*>(e.handle->engine);
  // Orders 1 and 2 are stored as given; the other values tried here are accepted with FD_OK and
  // stored as 0.
  for (auto [order, stored] : {std::pair{2, 2}, {1, 1}, {5, 0}, {-1, 0}, {0, 0}}) {
    EXPECT_EQ(KFD_SetFaceOutPriority(e.handle, order), FD_OK);
    EXPECT_EQ(context->outOrder, stored) << order;
  }
  const FDVersion* v = Kelvor_Face_Detection_GetVersion();
  EXPECT_EQ(v->build, 12000);
  EXPECT_STREQ(v->version, "Kelvor_FaceDetection_3.1.12000.7");
  EXPECT_EQ(kfSquareRootTable[255], 255);
  // The table has an entry past index 255, and that entry is 0.
  EXPECT_EQ(kfSquareRootTable[256], 0);
}

// The face is found at each quarter turn with the turn's code, in every format, in any order.
TEST(DetectEngine, FindsTheFaceAtEveryQuarterTurnInEveryFormat) {
  Engine e;
  ASSERT_EQ(e.result, FD_OK);
  const int side = 160, x = 40, y = 56, size = 48;
  const testing::SquareImage upright = Scene(side, x, y, size);
  // Indexed by the variant number that Turn takes, which does not follow the angle: variant 2 is
  // 270 degrees and variant 3 is 180.
  const FACE_ORIENT codes[4] = {FACE_ORIENT_0, FACE_ORIENT_90, FACE_ORIENT_270, FACE_ORIENT_180};
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 4; ++k) {
      // The second pass goes 3, 2, 1, 0 on the same engine, so anything remembered from the
      // previous orientation would show as a wrong code.
      const int variant = pass == 0 ? k : 3 - k;
      const testing::SquareImage turned = testing::Turn(upright, variant);
      // Gives the top left corner of the square after the turn, so the expected centre is 24
      // further on both axes. The tolerance is 48 / 3 = 16 pixels.
      const auto [tx, ty] = testing::TurnedOrigin(x, y, size, side, variant);
      for (uint32_t format : kFormats) {
        Picture p = Make(turned.p, side, side, format);
        ASSERT_EQ(e.Detect(&p.image), FD_OK);
        ASSERT_GE(e.out.count, 1) << "variant " << variant << " format " << format;
        const FDRect& r = e.rects[0];
        EXPECT_EQ(e.orients[0], codes[variant]) << "format " << format;
        EXPECT_NEAR((r.left + r.right) / 2, tx + size / 2, size / 3) << "variant " << variant;
        EXPECT_NEAR((r.top + r.bottom) / 2, ty + size / 2, size / 3) << "variant " << variant;
        // Right and bottom may name the last pixel, 159 here, but not the side itself.
        EXPECT_LE(r.right, side - 1);
        EXPECT_LE(r.bottom, side - 1);
      }
    }
  }
  // Upright only: priority 3 never reports a turned face.
  Engine upOnly(3);
  const testing::SquareImage turned = testing::Turn(upright, 1);
  Picture p = Make(turned.p, side, side, FD_FMT_I420);
  ASSERT_EQ(upOnly.Detect(&p.image), FD_OK);
  // No minimum count is asked for: finding nothing is fine, a turned code is not.
  for (int i = 0; i < upOnly.out.count; ++i) EXPECT_EQ(upOnly.orients[i], FACE_ORIENT_0);
}

TEST(DetectEngine, InputLargerThanTheWorkingSideIsZoomed) {
  Engine e(8, 6);  // working side 120
  const testing::SquareImage scene = Scene(240, 80, 100, 96);
  Picture p = Make(scene.p, 240, 240, FD_FMT_NV12);
  ASSERT_EQ(e.Detect(&p.image), FD_OK);
  ASSERT_GE(e.out.count, 1);
  // The 240-pixel picture is searched at half size, but the rectangle must come back in input
  // pixels: the centre is 80 + 48 = 128 across and 100 + 48 = 148 down, within 96 / 3 = 32.
  EXPECT_NEAR((e.rects[0].left + e.rects[0].right) / 2, 128, 32);
  EXPECT_NEAR((e.rects[0].top + e.rects[0].bottom) / 2, 148, 32);
}

// Tiny, flat, noisy and extreme pictures: run clean, results inside the picture.
TEST(DetectEngine, AwkwardPicturesRunClean) {
  // The limit of three faces is below the eight drawn for kind 3, so that picture also tests the
  // cap on the count.
  Engine e(8, 24, 3);
  struct Case {
    int w, h;
    int kind;  // 0 flat, 1 noise, 2 extremes, 3 many faces
  };
  const Case cases[] = {{2, 2, 1},    {2, 14, 1},    {14, 2, 0},    {24, 24, 1},   {26, 22, 2},
                        {40, 280, 1}, {480, 480, 0}, {800, 600, 1}, {640, 100, 2}, {300, 300, 3}};
  for (const Case& c : cases) {
    std::vector<uint8_t> grey(size_t(c.w) * c.h, 128);
    for (size_t i = 0; i < grey.size(); ++i) {
      // Takes bits 24 to 31 of a product, which looks like noise but is the same on every run.
      if (c.kind == 1) grey[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
      // A checkerboard of 0 and 255, the strongest contrast that neighbouring pixels can have.
      if (c.kind == 2) grey[i] = (i / c.w + i % c.w) % 2 ? 255 : 0;
    }
    if (c.kind == 3) {
      // Two rows of four 40-pixel squares. For f = 5 the column is 1 and the row is 1, so the
      // square starts at x = 80, y = 140.
      for (int f = 0; f < 8; ++f)
        for (int j = 0; j < 40; ++j)
          for (int i = 0; i < 40; ++i)
            grey[(20 + (f / 4) * 120 + j) * c.w + 10 + (f % 4) * 70 + i] = j < 20 ? 30 : 220;
    }
    for (uint32_t format : kFormats) {
      Picture p = Make(grey, c.w, c.h, format);
      ASSERT_EQ(e.Detect(&p.image), FD_OK) << c.w << "x" << c.h;
      EXPECT_GE(e.out.count, 0);
      EXPECT_LE(e.out.count, 3);
      // The loop covers just the reported entries; those behind the count may be left from an
      // earlier picture.
      for (int i = 0; i < e.out.count; ++i) {
        EXPECT_LE(e.rects[i].right, c.w - 1);
        EXPECT_LE(e.rects[i].bottom, c.h - 1);
        EXPECT_GE(e.orients[i], FACE_ORIENT_0);
      }
      if (c.kind == 3) {
        EXPECT_GE(e.out.count, 1) << format;
      }
    }
  }
}

// A photo with a face, then one without: nothing of the first call carries over.
TEST(DetectEngine, CallsAreIndependent) {
  Engine e;
  const testing::SquareImage face = testing::Turn(Scene(160, 40, 56, 48), 1);
  // Another place, another noise seed and no turn, so a rectangle or orientation kept from the
  // first call could not pass for the right answer.
  const testing::SquareImage later = Scene(160, 60, 30, 48, 7);
  Picture first = Make(face.p, 160, 160, FD_FMT_I420);
  Picture second = Make(later.p, 160, 160, FD_FMT_I420);
  ASSERT_EQ(e.Detect(&first.image), FD_OK);
  ASSERT_GE(e.out.count, 1);
  EXPECT_EQ(e.orients[0], FACE_ORIENT_90);
  ASSERT_EQ(e.Detect(&second.image), FD_OK);
  ASSERT_GE(e.out.count, 1);
  EXPECT_EQ(e.orients[0], FACE_ORIENT_0);
  // An engine without history supplies the reference. The reused one must match it byte for byte
  // over the reported rectangles.
  Engine fresh;
  ASSERT_EQ(fresh.Detect(&second.image), FD_OK);
  ASSERT_EQ(fresh.out.count, e.out.count);
  EXPECT_EQ(std::memcmp(fresh.rects, e.rects, sizeof(FDRect) * e.out.count), 0);
}

// A neutral photo passes the colour mask everywhere, so a fine level holds more masked
// positions than a candidate list: every one is collected, chunk by chunk when the room is
// short, none twice, and a small face low in the photo is found in grey and in colour, also
// with a candidate block that holds only a small part of a level at a time.
TEST(DetectEngine, SearchesEveryMaskedPosition) {
  const int w = 480, h = 360, size = 22;
  {
    Engine e(3);
    ASSERT_EQ(e.result, FD_OK);
    Picture p = Make(std::vector<uint8_t>(size_t(w) * h, 128), w, h, FD_FMT_I420);
    ASSERT_EQ(e.Detect(&p.image), FD_OK);
    // The finest level of the neutral photo, as the pyramid walk leaves it.
    auto* ctx = static_cast<detect::FDEngine*>(e.handle->engine);
    // The level is set by hand at full size, so the float factor is 1 and its fixed-point twin is
    // 1 * 1024. The search functions below read this state from the context.
    ctx->factor = 1.0;
    ctx->levelFactor = 1.0f;
    ctx->levelFactor1024 = 1024;
    ctx->levelWidth = w;
    ctx->levelHeight = h;
    ctx->border = 0;
    const detect::WindowBounds b = detect::SearchBounds(w, h, 9);
    // Counts the grid independently of the code under test. Both ends of the bounds belong to it,
    // hence the <= in each loop.
    int expected = 0;
    for (int y = b.y0; y <= b.y1; y += 1536)
      for (int x = b.x0; x <= b.x1; x += 1536) ++expected;
    EXPECT_EQ(expected, 59251);
    detect::SetUpPairPositions(ctx, b, 1536);
    EXPECT_EQ(ctx->candCount[0], expected);
    // Goes with a list that holds the whole level, as the count above confirms.
    EXPECT_EQ(ctx->pairPartial, 0);
    // Copied out of the engine's buffer, so the chunked calls below cannot change what they are
    // compared with.
    const std::vector<detect::PositionEntry> whole(ctx->candBuf[0], ctx->candBuf[0] + expected);
    std::vector<detect::PositionEntry> chunks(1000);
    // CollectPositions moves this cursor on, so that the next call resumes where the last one
    // stopped; a return of 0 ends the loop. With full chunks, 59251 positions make 59 lists of
    // 1000 and one of 251.
    detect::PositionCursor at{b.y0, b.x0};
    size_t collected = 0;
    while (int32_t n = detect::CollectPositions(ctx, chunks.data(), 1000, b, 1536, &at)) {
      // Checked before the comparison, so that surplus positions fail the test instead of reading
      // past the end of whole.
      ASSERT_LE(collected + n, whole.size());
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(chunks[i].position, whole[collected + i].position);
      collected += n;
    }
    EXPECT_EQ(collected, whole.size());
  }
  for (int top : {40, 200, 290}) {
    std::vector<uint8_t> grey(size_t(w) * h);
    // The background stays between 110 and 140, well away from the 30 and 220 of the square.
    for (size_t i = 0; i < grey.size(); ++i)
      grey[i] = static_cast<uint8_t>(110 + ((i * 2654435761u) >> 24) % 31);
    const int left = 300;
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) grey[size_t(top + j) * w + left + i] = j < size / 2 ? 30 : 220;
    for (bool skin : {false, true}) {
      for (bool small_block : {false, true}) {
        Engine e(3);
        ASSERT_EQ(e.result, FD_OK);
        // Lowers the recorded capacity after creation while the buffer keeps its size, so the
        // search has to work through a level in lists of at most 3000.
        if (small_block) static_cast<detect::FDEngine*>(e.handle->engine)->candCapacity = 3000;
        Picture p = Make(grey, w, h, FD_FMT_I420);
        // A skin-like chroma everywhere: the same colour-mask verdict as grey, other planes.
        if (skin) {
          std::fill(p.planes[1].begin(), p.planes[1].end(), uint8_t{110});
          std::fill(p.planes[2].begin(), p.planes[2].end(), uint8_t{150});
        }
        ASSERT_EQ(e.Detect(&p.image), FD_OK);
        bool found = false;
        // Any reported face may be the match: its centre has to lie within 22 pixels of (311, top
        // + 11) on both axes.
        for (int i = 0; i < e.out.count; ++i) {
          const FDRect& r = e.rects[i];
          found = found || (std::abs((r.left + r.right) / 2 - (left + size / 2)) <= size &&
                            std::abs((r.top + r.bottom) / 2 - (top + size / 2)) <= size);
        }
        EXPECT_TRUE(found) << "top " << top << (skin ? " colour" : " grey")
                           << (small_block ? " small block" : "");
      }
    }
  }
}

// Progress: the faces so far after each association step, null after each verified face.
TEST(DetectEngine, CallbackSeesFacesInInputPixels) {
  Engine e(3, 6);  // working side 120
  const testing::SquareImage scene = Scene(240, 80, 100, 96);
  Picture p = Make(scene.p, 240, 240, FD_FMT_I420);
  // Collects what the callback saw. The lambda captures nothing, so that it converts to a plain
  // function pointer, and reaches this through the user argument.
  struct Seen {
    int lists = 0, verified = 0;
    int32_t widest = 0;
  } seen;
  const FDCallback callback = [](FDFaceResult* faces, void* user) -> int32_t {
    auto* s = static_cast<Seen*>(user);
    if (!faces) {
      ++s->verified;
      return 0;
    }
    ++s->lists;
    for (int i = 0; i < faces->count; ++i)
      s->widest = std::max(s->widest, faces->rects[i].right - faces->rects[i].left);
    return 0;
  };
  FDFaceResult out{e.rects, 0, e.orients};
  ASSERT_EQ(KFD_StillImageFaceDetection(nullptr, e.handle, &p.image, &out, callback, &seen), FD_OK);
  ASSERT_GE(out.count, 1);
  EXPECT_GE(seen.lists, 1);
  EXPECT_GE(seen.verified, 1);
  // Input pixels: twice the working image's.
  EXPECT_GT(seen.widest, 60);
}

// Every allocation of creation, detection and release failing in turn: the right code and
// nothing left behind.
TEST(DetectEngine, AllocationFailuresAreReportedAndLeakNothing) {
  // The models and the scene are built outside the sweep, so their allocations are not among those
  // made to fail.
  testing::SyntheticModels models;
  testing::BuildSyntheticModels(&models);
  const testing::SquareImage scene = Scene(96, 20, 24, 40);
  // Taken after the models and the scene exist, since both are still alive when the count is
  // compared at the end.
  const long before = test::OutstandingBlocks();
  const int runs = test::SweepAllocationFailures([&] {
    FDEngineHandle* handle = nullptr;
    const ENGINE_RESULT created = CreateEngine(nullptr, &handle, 8, 6, 4, models.set);
    // A refused creation leaves nothing to release, so the run can end here. A failure may surface
    // as either code, depending on which allocation was hit.
    if (created != FD_OK) {
      EXPECT_TRUE(created == FD_ERR_NO_MEMORY || created == FD_ERR_MODEL) << created;
      return;
    }
    Picture p = Make(scene.p, 96, 96, FD_FMT_I420);
    FDRect rects[4];
    FACE_ORIENT orients[4];
    FDFaceResult out{rects, 0, orients};
    const ENGINE_RESULT found =
        KFD_StillImageFaceDetection(nullptr, handle, &p.image, &out, nullptr, nullptr);
    EXPECT_TRUE(found == FD_OK || found == FD_ERR_NO_MEMORY) << found;
    KFD_UninitialFaceEngine(nullptr, handle);
  });
  // Guards against a sweep that ends after a few allocations and so proves little.
  EXPECT_GT(runs, 20);
  EXPECT_EQ(test::OutstandingBlocks(), before);
}

// The face service's arena: the engine and its calls live inside it, and what the arena held
// before does not change the result (nothing unwritten is read).
TEST(DetectEngine, RunsInsideTheServiceArena) {
  const testing::SquareImage scene = Scene(480, 200, 150, 90);
  std::vector<FDRect> found[2];
  // Two different fills of the arena: a read of unwritten memory would probably give two different
  // results.
  for (int fill : {0x00, 0xA5}) {
    std::vector<uint8_t> buffer(16728640, static_cast<uint8_t>(fill));
    MMEM_HANDLE arena = MMemMgrCreate(buffer.data(), static_cast<MInt32>(buffer.size()));
    ASSERT_NE(arena, nullptr);
    {
      // The inner scope releases the engine before its arena is destroyed.
      Engine e(8, 24, 40, arena);
      ASSERT_EQ(e.result, FD_OK);
      Picture p = Make(scene.p, 480, 480, FD_FMT_I420);
      {
        // A call takes nothing from the heap.
        test::FailingAllocation heap(1, test::AllocationPool::kHeap);
        ASSERT_EQ(e.Detect(&p.image), FD_OK);
        EXPECT_FALSE(heap.Fired());
      }
      EXPECT_GE(e.out.count, 1);
      found[fill ? 1 : 0].assign(e.rects, e.rects + e.out.count);
    }
    MMemMgrDestroy(arena);
  }
  // The sizes have to match first, because the comparison below takes its length from the first
  // list.
  ASSERT_EQ(found[0].size(), found[1].size());
  EXPECT_EQ(std::memcmp(found[0].data(), found[1].data(), found[0].size() * sizeof(FDRect)), 0);
}

}  // namespace
}  // namespace portrix
