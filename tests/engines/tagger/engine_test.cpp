// The extraction driver over stand-in helper engines and random projection tables.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engines/tagger/tagger_engine.h"
#include "support/allocation_failure.h"

namespace portrix::tagger {
namespace {

// What the stand-in eye locator and glasses detector answer.
struct Script {
  ENGINE_RESULT eyes_result = FD_OK;
  int32_t found = 1;
  EyeCentres eyes{120, 100, 170, 100};
  int32_t glasses = 0;
  ENGINE_RESULT release_result = FD_OK;
  int locate_calls = 0;
};
Script g_script;
ELEngine* const kEyes = reinterpret_cast<ELEngine*>(0x1000);
GDEngine* const kGlasses = reinterpret_cast<GDEngine*>(0x2000);

const SubEngineOps kStandIns = {
    [](MMEM_HANDLE, ELEngine** out) -> ENGINE_RESULT {
      *out = kEyes;
      return FD_OK;
    },
    [](MMEM_HANDLE, ELEngine*) -> ENGINE_RESULT { return g_script.release_result; },
    [](MMEM_HANDLE, ELEngine*, FDOffscreen*, const FTagFaceInput&, int32_t* found,
       EyeCentres* eyes) -> ENGINE_RESULT {
      ++g_script.locate_calls;
      if (g_script.eyes_result != FD_OK) return g_script.eyes_result;
      *found = g_script.found;
      *eyes = g_script.eyes;
      return FD_OK;
    },
    [](MMEM_HANDLE, GDResult*, GDEngine** out) -> ENGINE_RESULT {
      *out = kGlasses;
      return FD_OK;
    },
    [](MMEM_HANDLE, GDEngine** engine, GDResult*) { *engine = nullptr; },
    [](MMEM_HANDLE, GDEngine*, FDOffscreen*, GDResult* result, const EyeCentres&) -> ENGINE_RESULT {
      result->count = g_script.glasses;
      return FD_OK;
    }};

// Random tables of the right sizes, with row norms of trained ones.
struct Tables {
  // The row counts add up to the record: 9 * 400 + 200 + 200 = 4000 projected values, which come
  // before the glasses value at index 4000. The fixed seed gives the same tables in every run.
  Tables()
      : gw_mean(9 * 560),
        gw_basis(size_t(9) * 400 * 560),
        t2s_mean(5824),
        t2s_basis(size_t(200) * 5824),
        lbp_mean(4779),
        lbp_basis(size_t(200) * 4779) {
    std::mt19937 random(17);
    for (auto* basis : {&gw_basis, &t2s_basis, &lbp_basis}) {
      for (auto& v : *basis) v = int16_t(int(random() % 401) - 200);
    }
    for (auto& v : gw_mean) v = 2000;
    for (auto& v : t2s_mean) v = 3000;
    for (auto& v : lbp_mean) v = 1000;
  }
  // The result holds plain pointers into these vectors and is valid only while this object lives.
  ModelTables view() const {
    return {gw_mean.data(),
            gw_basis.data(),
            t2s_mean.data(),
            t2s_basis.data(),
            lbp_mean.data(),
            lbp_basis.data(),
            {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
  }
  std::vector<int32_t> gw_mean;
  std::vector<int16_t> gw_basis;
  std::vector<int32_t> t2s_mean;
  std::vector<int16_t> t2s_basis;
  std::vector<int32_t> lbp_mean;
  std::vector<int16_t> lbp_basis;
};
const Tables& SharedTables() {
  // Built on the first call and shared, since the bases hold about 4 million values. Being static,
  // they outlive the engines made in the tests.
  static const Tables tables;
  return tables;
}

struct Photo {
  Photo(int w, int h, int kind) : pixels(size_t(w) * h) {
    std::mt19937 random(w + kind);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t v = 0;
        switch (kind) {
          case 0:
            // The wave spans 38 to 218 and the noise adds up to 19, so the sum stays within a
            // byte.
            v = uint8_t(128 + 90 * sin(x * 0.07) * cos(y * 0.05) + random() % 20);
            break;
          case 1:
            v = 0;
            break;
          case 2:
            v = 255;
            break;
          case 3:
            v = 120;
            break;
          case 4:
            v = (x / 3) % 2 ? 255 : 0;
            break;
        }
        pixels[size_t(y) * w + x] = v;
      }
    }
    // img points into pixels, so a copied Photo would still refer to the first one's buffer.
    img = FDOffscreen{0x701, w, h, {pixels.data()}, {w}};
  }
  std::vector<uint8_t> pixels;
  FDOffscreen img;
};

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = Script{};
    ASSERT_EQ(InitialEngine(nullptr, kStandIns, SharedTables().view(), &engine_), FD_OK);
  }
  void TearDown() override {
    // The refusal test leaves a failing release behind; without this reset the engine could not be
    // freed here. engine_ is still null if the set-up failed.
    g_script.release_result = FD_OK;
    if (engine_) {
      EXPECT_EQ(KFTAG_UninitialEngine(engine_), FD_OK);
    }
  }
  FTagEngine* engine_ = nullptr;
  FTagFaceInput face_{90, 60, 200, 180, FACE_ORIENT_0};
};

TEST_F(Engine, ExtractsARecordIntoItsOwnBuffer) {
  Photo photo(300, 240, 0);
  FTagFeature out{};
  ASSERT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), FD_OK);
  // length counts bytes: 4001 values of 2 bytes, the 4000 projected ones and the glasses value.
  EXPECT_EQ(out.length, 8002u);
  EXPECT_EQ(out.data, engine_->feature);
  EXPECT_EQ(out.data[4000], 0);
  EXPECT_EQ(engine_->work->eyes_found, 1);
  float score = 0;
  ASSERT_EQ(KFTAG_FacePairMatching(engine_, &out, &out, &score), FD_OK);
  EXPECT_NEAR(score, 1.0, 1e-3);  // floor roots of small norms
  // out points into the engine's buffer, which the next extraction overwrites, so the record is
  // copied first.
  const std::vector<int16_t> first(out.data, out.data + 4001);

  g_script.eyes = {118, 101, 171, 99};
  FTagFeature second{};
  ASSERT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &second), FD_OK);
  EXPECT_EQ(second.data, out.data);
  const std::vector<int16_t> moved(second.data, second.data + 4001);
  EXPECT_NE(moved, first);

  // Glasses reported: the frame removal changes the record, and the value is 1 or, with both
  // rims confirmed, 2.
  g_script.glasses = 1;
  ASSERT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &second), FD_OK);
  EXPECT_GE(second.data[4000], 1);
  EXPECT_LE(second.data[4000], 2);
  // The eyes are the same as for moved, so a difference in the first 4000 values comes from the
  // glasses alone. Index 4000 is left out because it changes anyway.
  EXPECT_NE(std::vector<int16_t>(second.data, second.data + 4000),
            std::vector<int16_t>(moved.begin(), moved.begin() + 4000));
}

TEST_F(Engine, RefusalsAndSubEngineCodes) {
  Photo photo(300, 240, 0);
  // A pointer and a length that are not zero show that a refused call clears both.
  FTagFeature out{reinterpret_cast<int16_t*>(8), 5};
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, nullptr, &face_, &out), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.length, 0u);
  FTagFaceInput unturned = face_;
  unturned.orientation = FACE_ORIENT_NONE;
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &unturned, &out), FD_ERR_UNSUPPORTED);
  EXPECT_EQ(g_script.locate_calls, 0);

  // The locator succeeds but finds no eyes. It still writes its centres, so the engine has to
  // clear them itself for left_x to read 0.
  g_script.found = 0;
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), FD_ERR_EYES_TOO_CLOSE);
  EXPECT_EQ(engine_->work->eyes_found, 0);
  EXPECT_EQ(engine_->work->eyes.left_x, 0);
  g_script.found = 1;
  // The limit on the eye distance lies between these two cases: 60 - 40 = 20 is refused, 61 - 40 =
  // 21 is accepted.
  g_script.eyes = {40, 50, 60, 50};
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), FD_ERR_EYES_TOO_CLOSE);
  g_script.eyes = {40, 50, 61, 50};
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), FD_OK);
  g_script.eyes_result = 6;
  // A code from the locator reaches the caller unchanged, and out is cleared again after the
  // success before it.
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), 6);
  EXPECT_EQ(out.data, nullptr);
  g_script.eyes_result = FD_OK;

  g_script.glasses = 1;
  g_script.eyes = {120, 100, 170, 100};
  photo.img.format = 0x602;
  EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), FD_ERR_UNSUPPORTED);
  // The last successful call stored 0 here. The 1 shows that the glasses value is written before
  // the format is refused, so a failed call can leave the buffer partly updated.
  EXPECT_EQ(engine_->feature[4000], 1);

  // A locator that cannot be released keeps the engine.
  g_script.release_result = 9;
  // engine_ must stay valid after this failure, because TearDown releases it again.
  EXPECT_EQ(KFTAG_UninitialEngine(engine_), 9);
  EXPECT_EQ(KFTAG_UninitialEngine(nullptr), FD_ERR_INVALID_PARAM);
}

TEST_F(Engine, HardFacesRunClean) {
  // Flat faces have a flat log quotient, which the illumination step refuses; the others
  // give records. Faces at the border keep white where the photo ends.
  struct Case {
    const char* name;
    int kind;
    EyeCentres eyes;
    ENGINE_RESULT expected;
  } cases[] = {{"black", 1, {120, 100, 170, 100}, FD_ERR_INVALID_PARAM},
               {"white", 2, {120, 100, 170, 100}, FD_ERR_INVALID_PARAM},
               {"flat", 3, {120, 100, 170, 100}, FD_ERR_INVALID_PARAM},
               {"striped", 4, {120, 100, 170, 100}, FD_OK},
               {"top left", 0, {2, 1, 40, 3}, FD_OK},
               {"bottom right", 0, {250, 238, 299, 239}, FD_OK},
               {"outside", 0, {-400, -300, -350, -300}, FD_ERR_INVALID_PARAM},
               {"tilted", 0, {120, 80, 160, 130}, FD_OK}};
  // One engine serves the whole list, so a refused face must not spoil the next extraction. The
  // eyes are more than 20 apart in each case, so no refusal here comes from their distance.
  for (const Case& c : cases) {
    Photo photo(300, 240, c.kind);
    g_script.eyes = c.eyes;
    for (int glasses : {0, 1}) {
      g_script.glasses = glasses;
      FTagFeature out{};
      EXPECT_EQ(KFTAG_ExtractFaceFeature(engine_, &photo.img, &face_, &out), c.expected)
          << c.name << " glasses " << glasses;
    }
  }
}

TEST(EngineSetUp, RefusesMissingTablesAndSweepsAllocationFailures) {
  FTagEngine* engine = nullptr;
  ModelTables missing = SharedTables().view();
  missing.lbp_basis = nullptr;
  EXPECT_EQ(InitialEngine(nullptr, kStandIns, missing, &engine), FD_ERR_MODEL);
  EXPECT_EQ(InitialEngine(nullptr, kStandIns, SharedTables().view(), nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(engine, nullptr);
  // The library's own tables are empty until they are trained.
  ModelTables compiled;
  if (!CompiledModelTables(&compiled)) {
    EXPECT_EQ(KFTAG_InitialEngine(nullptr, &engine), FD_ERR_MODEL);
  } else {
    EXPECT_NE(KFTAG_InitialEngine(nullptr, &engine), FD_ERR_MODEL);
    if (engine) KFTAG_UninitialEngine(engine);
  }

  // No fixture resets the script for this test. With glasses reported, the sweep also takes the
  // path of a face that wears them.
  g_script = Script{};
  g_script.glasses = 1;
  Photo photo(300, 240, 0);
  FTagFaceInput face{90, 60, 200, 180, FACE_ORIENT_0};
  const int runs = test::SweepAllocationFailures([&] {
    FTagEngine* e = nullptr;
    const ENGINE_RESULT made = InitialEngine(nullptr, kStandIns, SharedTables().view(), &e);
    if (made != FD_OK) {
      // Only lack of memory may stop the set-up, and then no engine may be left for the caller to
      // release.
      EXPECT_EQ(made, FD_ERR_NO_MEMORY);
      EXPECT_EQ(e, nullptr);
      return;
    }
    FTagFeature out{};
    const ENGINE_RESULT extracted = KFTAG_ExtractFaceFeature(e, &photo.img, &face, &out);
    EXPECT_TRUE(extracted == FD_OK || extracted == FD_ERR_NO_MEMORY) << extracted;
    // An extraction cut short by a failed allocation must leave an engine that can still be
    // released.
    EXPECT_EQ(KFTAG_UninitialEngine(e), FD_OK);
  });
  EXPECT_GT(runs, 5);
}

}  // namespace
}  // namespace portrix::tagger
