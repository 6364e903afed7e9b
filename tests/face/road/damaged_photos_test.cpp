// A long run of damaged and sound photos through one face manager. The damage is made here
// from a few sound photos of each format: cut short, bits flipped, headers overwritten. No
// photo may harm the manager: its descriptors stay as they were, its memory grows no further
// than the toolkit's bounded pool, and every sound photo gives the same rectangles and records
// whatever came before it.
//
// PORTRIX_PHOTO_SWEEP_COUNT sets the number of photos (a few hundred by default).
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/road/photos.h"
#include "face/road/road.h"
#include "support/allocation_failure.h"
#include "support/huge_jpeg.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

constexpr int kDefaultPhotos = 400;
// Every this many photos, a sound one.
constexpr int kSoundEvery = 8;
// The toolkit keeps up to 2 x 20 colour-conversion handles per component manager, keyed by
// size and format, so a run of photos of new sizes may raise the blocks held by that much
// (a handle and its line buffer each) before they level off.
constexpr long kPooledConversionBlocks = 2 * 20 * 2;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

int PhotoCount() {
  const char* text = std::getenv("PORTRIX_PHOTO_SWEEP_COUNT");
  const int count = text ? std::atoi(text) : 0;
  return count > 0 ? count : kDefaultPhotos;
}

enum class Damage { kCut, kFlippedBits, kOverwrittenHeader, kCutAndFlipped };

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& sound, Damage damage,
                             std::mt19937* random) {
  std::vector<uint8_t> bytes = sound;
  const auto pick = [&](size_t below) {
    return std::uniform_int_distribution<size_t>(0, below - 1)(*random);
  };
  switch (damage) {
    case Damage::kCut:
      bytes.resize(pick(bytes.size()));
      break;
    case Damage::kCutAndFlipped:
      bytes.resize(pick(bytes.size()) + 1);
      [[fallthrough]];
    case Damage::kFlippedBits: {
      // Mostly few flips anywhere; sometimes many, packed into the first kilobyte, where the
      // headers and tables are.
      const bool headers = pick(3) == 0;
      const size_t span = headers ? std::min<size_t>(bytes.size(), 1024) : bytes.size();
      const size_t flips = 1 + pick(headers ? 64 : 8);
      for (size_t k = 0; k < flips; ++k) bytes[pick(span)] ^= static_cast<uint8_t>(1u << pick(8));
      break;
    }
    case Damage::kOverwrittenHeader: {
      // A run of the first bytes set to one value, or to noise.
      const size_t start = pick(std::min<size_t>(bytes.size(), 128));
      const size_t length = 1 + pick(32);
      const int value = static_cast<int>(pick(3));
      for (size_t at = start; at < std::min(bytes.size(), start + length); ++at) {
        bytes[at] = value == 0 ? 0 : value == 1 ? 0xFF : static_cast<uint8_t>(pick(256));
      }
      break;
    }
  }
  return bytes;
}

// Files of a few hundred bytes to 82 KB that declare 65535 x 65535 hold no face, and the
// manager then finds the face of a sound photo as a fresh one does.
TEST_F(RoadFixture, TinyFilesDeclaringHugeSidesHoldNoFace) {
  PORTRIX_REQUIRE_SHARED("faces/portraits");
  const std::string photo = Path("photo");
  const GreyImage scene = PortraitScene(scanner_->components, 640, 480, 120, 2, 1);
  ASSERT_TRUE(WriteFile(photo, EncodePhoto(scanner_->components, scene, PhotoFormat::kJpeg)));
  const RoadResult sound = RunRoad(NewManager(FR_MODE_SCAN), photo);
  ASSERT_GE(sound.faces, 1);
  CFrManager* manager = NewManager(FR_MODE_SCAN);
  using portrix::test::HugeJpegKind;
  for (HugeJpegKind kind :
       {HugeJpegKind::kGrey, HugeJpegKind::kColour420, HugeJpegKind::kProgressive420}) {
    for (uint16_t interval : {0, 4096}) {
      SCOPED_TRACE(std::to_string(int(kind)) + " restarts " + std::to_string(interval));
      ASSERT_TRUE(
          WriteFile(Path("huge"), portrix::test::MakeHugeJpeg(kind, 65535, 65535, interval ? 2 : 48,
                                                              interval, interval ? 4096 : 1)));
      EXPECT_EQ(RunRoad(manager, Path("huge")).faces, 0);
    }
  }
  EXPECT_EQ(RunRoad(manager, photo), sound);
}

TEST_F(RoadFixture, DamagedAndSoundPhotosThroughOneManager) {
  PORTRIX_REQUIRE_SHARED("faces/portraits");
  struct Sound {
    PhotoFormat format;
    std::vector<uint8_t> bytes;
    RoadResult result;
  };
  std::vector<Sound> sounds;
  const PhotoFormat formats[] = {PhotoFormat::kJpeg, PhotoFormat::kPng, PhotoFormat::kBmp,
                                 PhotoFormat::kGif};
  // A large JPEG whose face is re-decoded, and smaller photos of every format.
  const GreyImage large = PortraitScene(scanner_->components, 1600, 1200, 300, 0, 0);
  const GreyImage small = PortraitScene(scanner_->components, 640, 480, 120, 2, 1);
  sounds.push_back({PhotoFormat::kJpeg, EncodePhoto(scanner_->components, large, formats[0]), {}});
  for (PhotoFormat format : formats) {
    sounds.push_back({format, EncodePhoto(scanner_->components, small, format), {}});
  }
  const std::string photo = Path("photo");
  // The reference of each sound photo comes from a manager that saw nothing else.
  for (Sound& sound : sounds) {
    ASSERT_FALSE(sound.bytes.empty()) << FormatName(sound.format);
    ASSERT_TRUE(WriteFile(photo, sound.bytes));
    CFrManager* fresh = NewManager(FR_MODE_SCAN);
    ASSERT_NE(fresh, nullptr);
    sound.result = RunRoad(fresh, photo);
    ASSERT_GE(sound.result.faces, 1) << FormatName(sound.format);
  }

  CFrManager* manager = NewManager(FR_MODE_SCAN);
  ASSERT_NE(manager, nullptr);
  std::mt19937 random(20000);
  const int count = PhotoCount();
  long blocks = -1, peak = 0;
  int descriptors = -1, damaged_faces = 0, damaged_records = 0;
  for (int i = 0; i < count; ++i) {
    const Sound& source = sounds[static_cast<size_t>(i / kSoundEvery) % sounds.size()];
    const bool sound = i % kSoundEvery == 0;
    const auto damage = static_cast<Damage>(random() % 4);
    ASSERT_TRUE(WriteFile(photo, sound ? source.bytes : Damaged(source.bytes, damage, &random)));
    const RoadResult result = RunRoad(manager, photo, 1 + i % 500);
    if (!sound) {
      damaged_faces += result.faces;
      for (const Record& record : result.records) damaged_records += record.empty() ? 0 : 1;
      continue;
    }
    ASSERT_EQ(result, source.result) << "photo " << i << ", " << FormatName(source.format);
    // Each sound photo leaves the manager as the first one did.
    if (blocks < 0) {
      blocks = portrix::test::OutstandingBlocks();
      descriptors = OpenDescriptors();
    }
    const long now = portrix::test::OutstandingBlocks();
    ASSERT_LE(now, blocks + kPooledConversionBlocks) << "photo " << i;
    peak = std::max(peak, now);
    ASSERT_EQ(OpenDescriptors(), descriptors) << "photo " << i;
  }
  std::printf(
      "%d photos, %d of them sound; the damaged ones gave %d faces and %d records; %ld blocks "
      "held after the first sound photo, at most %ld after the others, %d descriptors open\n",
      count, (count + kSoundEvery - 1) / kSoundEvery, damaged_faces, damaged_records, blocks, peak,
      descriptors);
}

}  // namespace
}  // namespace portrix::face::test
