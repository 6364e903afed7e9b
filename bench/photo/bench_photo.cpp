// The face manager's whole road for one 12-megapixel photo (decode and detect, the face's
// region decoded again at full size for its thumbnail and record, both saved) against the
// independent decoder's plain full decode of the same file. Prints photo_over_turbo_full
// (lower is better), then the times of the road's two decodes alone, the road of the same
// photo without the portrait (photo_face_free_over_turbo_full), and the cost of tiny files
// that declare huge sides, through the road and loaded into a 64 x 64 bitmap: the worst of
// them over the same full decode (huge_file_worst_over_turbo_full). The save's share that
// syncs the thumbnail's folder after its rename is printed as folder_sync_over_road.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "face/face_data_cache.h"
#include "face/fr_manager.h"
#include "portrix/bitmap.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "reference_codec.h"
#include "support/codec_manager.h"
#include "support/huge_jpeg.h"

namespace {

// Seconds spent in the fsync calls made on folders, which the program sees through
// --wrap=fsync.
double g_folder_sync = 0;

}  // namespace

extern "C" int __real_fsync(int descriptor);
extern "C" int __wrap_fsync(int descriptor) {
  struct stat info {};
  const bool folder = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
  const double start = portrix::bench::NowSeconds();
  const int result = __real_fsync(descriptor);
  if (folder) g_folder_sync += portrix::bench::NowSeconds() - start;
  return result;
}

namespace {

using portrix::bench::Picture;
using portrix::face::CFrManager;

constexpr int kWidth = 4000, kHeight = 3000;
// Portrait sheets: tiles of 144 pixels, 16 to a row, the face the central 96.
constexpr int kTileSide = 144, kFaceSide = 96;
// The grey face gets the chroma of skin, where the detector looks for faces.
constexpr double kSkinU = 115 - 128, kSkinV = 145 - 128;

uint8_t Clamp(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Pastes the first portrait of the sheet into picture, its face face_width pixels wide and
// centred, fading into the picture over the tile's outer eighth.
bool PastePortrait(const Picture& sheet, int face_width, Picture* picture) {
  if (sheet.pixels.empty() || sheet.channels != 1) return false;
  const double scale = static_cast<double>(kFaceSide) / face_width;
  const double side = kTileSide / scale, fade = side / 8;
  const double left = (picture->width - side) / 2, top = (picture->height - side) / 2;
  for (int y = static_cast<int>(top); y < static_cast<int>(top + side); ++y) {
    for (int x = static_cast<int>(left); x < static_cast<int>(left + side); ++x) {
      const double u = x - left, v = y - top;
      const double weight = std::clamp(std::min({u, v, side - u, side - v}) / fade, 0.0, 1.0);
      const int sx = std::min(static_cast<int>(u * scale), kTileSide - 1);
      const int sy = std::min(static_cast<int>(v * scale), kTileSide - 1);
      const double grey = sheet.pixels[static_cast<size_t>(sy) * sheet.width + sx];
      const double face[3] = {grey + 1.402 * kSkinV, grey - 0.344 * kSkinU - 0.714 * kSkinV,
                              grey + 1.772 * kSkinU};
      uint8_t* pixel = &picture->pixels[(static_cast<size_t>(y) * picture->width + x) * 3];
      for (int c = 0; c < 3; ++c) pixel[c] = Clamp(face[c] * weight + pixel[c] * (1 - weight));
    }
  }
  return true;
}

struct Stages {
  double detect = 0, generate = 0, save = 0, folder_sync = 0;
};

}  // namespace

int main() {
  const char* shared = std::getenv("PORTRIX_SHARED_DIR");
  const std::string corpus = std::string(shared ? shared : "../shared") + "/faces/portraits/00.jpg";
  Picture rgb;
  const portrix::bench::TestPhoto base = portrix::bench::MakeTestPhoto(kWidth, kHeight, &rgb);
  const Picture sheet = portrix::bench::ReferenceDecode(portrix::bench::ReadFile(corpus),
                                                        portrix::bench::Colour::kGrey);
  if (!base.realContent || !PastePortrait(sheet, kWidth / 10, &rgb)) {
    std::fprintf(stderr, "bench_photo: needs the published photos and the face corpus\n");
    return 1;
  }
  const std::vector<uint8_t> jpeg = portrix::bench::ReferenceEncode(rgb, base.quality);

  char folder[] = "/tmp/portrix-bench-photo-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string photo = std::string(folder) + "/photo.jpg";
  if (FILE* file = std::fopen(photo.c_str(), "wb")) {
    std::fwrite(jpeg.data(), 1, jpeg.size(), file);
    std::fclose(file);
  }
  portrix::face::FACEDATA_CACHE_MGR* cache = portrix::face::CreateFaceDataCache(folder, folder);
  CFrManager* manager =
      cache ? CFrManager::Create(cache, portrix::face::FR_MODE_SCAN, 0, nullptr) : nullptr;
  if (!manager) {
    std::fprintf(stderr, "bench_photo: no face manager\n");
    return 1;
  }

  int32_t faces = 0;
  bool recorded = false;
  Stages stages, best{1e9, 1e9, 1e9, 1e9};
  const auto road = [&] {
    double t0 = portrix::bench::NowSeconds();
    faces = manager->FaceDetect(photo.c_str());
    double t1 = portrix::bench::NowSeconds();
    stages.detect = t1 - t0;
    recorded = faces > 0 && manager->GenerateFaceData(0);
    t0 = portrix::bench::NowSeconds();
    stages.generate = t0 - t1;
    const double synced = g_folder_sync;
    if (recorded) manager->SaveFace(1);
    manager->FaceDetectRelease();
    stages.save = portrix::bench::NowSeconds() - t0;
    stages.folder_sync = g_folder_sync - synced;
    best = {std::min(best.detect, stages.detect), std::min(best.generate, stages.generate),
            std::min(best.save, stages.save), std::min(best.folder_sync, stages.folder_sync)};
  };
  const auto yardstick = [&] {
    portrix::bench::ReferenceDecode(portrix::bench::ReadFile(photo), portrix::bench::Colour::kRgb);
  };
  road();
  float scale = 0;
  const MRECT* face = faces > 0 ? manager->GetFacePos(0, &scale) : nullptr;
  std::printf("photo: %dx%d 4:2:0, %zu bytes (quality %d), %d face(s)", kWidth, kHeight,
              jpeg.size(), base.quality, faces);
  if (manager->FaceDetect(photo.c_str()) > 0 && (face = manager->GetFacePos(0, &scale))) {
    std::printf(", the first %d px wide in the photo, %s",
                static_cast<int>((face->right - face->left) * scale),
                recorded ? "with its record" : "without a record");
  }
  manager->FaceDetectRelease();
  std::printf("\n");

  // Profiling aid: only the road, many times.
  if (std::getenv("BENCH_PHOTO_PROFILE")) {
    for (int i = 0; i < 30; ++i) road();
    return 0;
  }
  double ours = 0, reference = 0;
  portrix::bench::BestOfPair(11, road, yardstick, &ours, &reference);
  std::printf(
      "road: %.1f ms (decode and detect %.1f, region, thumbnail and record %.1f, save %.1f, of "
      "it the thumbnail folder's sync %.2f); reference full decode %.1f ms\n",
      ours * 1e3, best.detect * 1e3, best.generate * 1e3, best.save * 1e3, best.folder_sync * 1e3,
      reference * 1e3);
  std::printf("photo_over_turbo_full %.3f\n", ours / reference);
  std::printf("folder_sync_over_road %.4f\n", best.folder_sync / ours);

  // The decoder's two parts of the road alone, best of 21 each: the working bitmap, and the
  // face's region at full size from the session the photo keeps.
  double bitmap = 1e9, region = 1e9;
  if (manager->FaceDetect(photo.c_str()) > 0) {
    for (int i = 0; i < 21; ++i) {
      const double start = portrix::bench::NowSeconds();
      manager->DecodeFD();
      bitmap = std::min(bitmap, portrix::bench::NowSeconds() - start);
    }
    for (int i = 0; i < 21; ++i) {
      MBITMAP view = {};
      MRECT inside = {};
      const double start = portrix::bench::NowSeconds();
      manager->DecodeFR(&view, &inside, 0);
      region = std::min(region, portrix::bench::NowSeconds() - start);
    }
    std::printf("decoding alone: working bitmap %.1f ms, face region %.1f ms\n", bitmap * 1e3,
                region * 1e3);
  }
  manager->FaceDetectRelease();

  // The road of the photo without the portrait, where most of a gallery's photos stand: the
  // load into the working bitmap and a detection that finds nothing, so that every rotation is
  // searched at every level.
  const std::string bare = std::string(folder) + "/face-free.jpg";
  if (FILE* file = std::fopen(bare.c_str(), "wb")) {
    std::fwrite(base.jpeg.data(), 1, base.jpeg.size(), file);
    std::fclose(file);
  }
  int32_t bare_faces = 0;
  double bare_road = 0, bare_reference = 0;
  portrix::bench::BestOfPair(
      11,
      [&] {
        bare_faces = manager->FaceDetect(bare.c_str());
        manager->FaceDetectRelease();
      },
      [&] {
        portrix::bench::ReferenceDecode(portrix::bench::ReadFile(bare),
                                        portrix::bench::Colour::kRgb);
      },
      &bare_road, &bare_reference);
  std::printf(
      "face-free photo (%zu bytes, %d face(s) found): road %.1f ms; reference full decode "
      "%.1f ms\n",
      base.jpeg.size(), bare_faces, bare_road * 1e3, bare_reference * 1e3);
  std::printf("photo_face_free_over_turbo_full %.3f\n", bare_road / bare_reference);

  // Tiny files declaring 65535 x 65535: the road, and a load into 64 x 64 grey, each file
  // timed in turns with the full decode; the worst ratio counts.
  const std::string huge = std::string(folder) + "/huge.jpg";
  portrix::test::CodecManager codecs;
  double worst = 0;
  // The last holds a restart marker every MCU row (4096 MCUs), each after two blocks of data.
  const struct {
    const char* name;
    portrix::test::HugeJpegKind kind;
    int blocks, restartInterval, intervals;
  } kHuge[] = {
      {"grey", portrix::test::HugeJpegKind::kGrey, 48, 0, 0},
      {"4:2:0", portrix::test::HugeJpegKind::kColour420, 48, 0, 0},
      {"progressive", portrix::test::HugeJpegKind::kProgressive420, 48, 0, 0},
      {"progressive with restarts", portrix::test::HugeJpegKind::kProgressive420, 2, 4096, 4096}};
  for (const auto& h : kHuge) {
    std::vector<uint8_t> bytes = portrix::test::MakeHugeJpeg(
        h.kind, 65535, 65535, h.blocks, uint16_t(h.restartInterval), h.intervals);
    if (FILE* file = std::fopen(huge.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    double road_time = 0, load_time = 0, decode_time = 0;
    portrix::bench::BestOfPair(
        3,
        [&] {
          manager->FaceDetect(huge.c_str());
          manager->FaceDetectRelease();
        },
        yardstick, &road_time, &decode_time);
    portrix::bench::BestOfPair(
        3,
        [&] {
          MBITMAP small = {};
          small.colorId = 0x50000811;
          small.width = small.height = 64;
          MdBitmapAlloc(&small);
          MSTREAM_HANDLE stream =
              MStreamOpenFromMemoryBlock(bytes.data(), static_cast<MInt32>(bytes.size()));
          MdBitmapLoad(codecs.cm, stream, 0, &small);
          MStreamClose(stream);
          MdBitmapFree(&small);
        },
        yardstick, &load_time, &decode_time);
    std::printf(
        "huge %s file (%zu bytes): road %.1f ms, load into 64x64 %.1f ms; reference full "
        "decode %.1f ms\n",
        h.name, bytes.size(), road_time * 1e3, load_time * 1e3, decode_time * 1e3);
    worst = std::max({worst, road_time / decode_time, load_time / decode_time});
  }
  std::printf("huge_file_worst_over_turbo_full %.3f\n", worst);

  CFrManager::Destroy(manager);
  portrix::face::DestroyFaceDataCache(cache);
  std::system((std::string("rm -rf ") + folder).c_str());
  return faces > 0 && recorded ? 0 : 1;
}
