// Measures the built library's eye locator and glasses detector on the album, with face
// rectangles from the library's own detector, as the face service runs them: the locator
// and the glasses detector get the photo's grey plane.
//
//   album_eyes FACES_ROOT [--marked]
//
// With --marked the face rectangle is the corpus's face window around the marked eyes
// (eyes at 0.28 and 0.72 of its width, 0.32 of its height), upright, in place of the
// detector's: the locator alone.
// Prints album_faces (marked faces whose rectangle was found), eyes_within_10,
// eyes_within_25, glasses_recall and glasses_false. Measuring only: nothing here feeds
// training.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_file.h"
#include "portrix/face_detect.h"
#include "portrix/glasses_detector.h"
#include "portrix/memory.h"

namespace {

// The photo as B, G, R bytes and as grey.
bool ReadPhoto(const std::string& path, int* width, int* height, std::vector<uint8_t>* bgr,
               std::vector<uint8_t>* grey) {
  if (!train::ReadJpegFile(path, false, width, height, bgr)) return false;
  grey->resize(bgr->size() / 3);
  // Each pixel arrives as R, G, B and is swapped in place to the order FD_FMT_BGR24 names. The
  // grey weights add to 256, so white stays white: (255 * 256 + 128) >> 8 = 255.
  for (size_t i = 0; i < grey->size(); ++i) {
    uint8_t* p = bgr->data() + 3 * i;
    const uint8_t r = p[0], g = p[1], b = p[2];
    p[0] = b, p[2] = r;
    (*grey)[i] = uint8_t((77 * r + 150 * g + 29 * b + 128) >> 8);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: album_eyes FACES_ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  const bool marked = argc > 2 && std::string(argv[2]) == "--marked";
  constexpr int kMaxFaces = 40;
  // The face engine is made inside this block, so the block must outlive it. The other two engines
  // are given a null memory handle.
  std::vector<uint8_t> arena(64u << 20);
  MMEM_HANDLE memory = MMemMgrCreate(arena.data(), MInt32(arena.size()));
  FDEngineHandle* detector = nullptr;
  ELEngine* locator = nullptr;
  GDEngine* glasses = nullptr;
  GDResult glassesResult{};
  if (!memory || KFD_InitialFaceEngine(memory, &detector, 8, 24, kMaxFaces) != 0 ||
      KVEL_InitialEngine(nullptr, &locator) != 0 ||
      KVGD_InitGlassDetectionEngine(nullptr, &glassesResult, &glasses) != 0) {
    std::fprintf(stderr, "the engines cannot be made\n");
    return 1;
  }
  std::ifstream tsv(root + "/album.tsv");
  std::string line;
  std::getline(tsv, line);
  int photos = 0, found = 0, within10 = 0, within25 = 0;
  int withGlasses = 0, glassesSaid = 0, without = 0, falseSaid = 0;
  std::vector<uint8_t> bgr, grey;
  while (std::getline(tsv, line)) {
    std::istringstream in(line);
    std::string f[7];
    for (auto& s : f) std::getline(in, s, '\t');
    // A dash for either eye's x means the photo has no marks to measure against, so it enters no
    // figure.
    if (f[2] == "-" || f[4] == "-") continue;
    const double lx = std::stod(f[2]), ly = std::stod(f[3]), rx = std::stod(f[4]),
                 ry = std::stod(f[5]);
    int width = 0, height = 0;
    if (!ReadPhoto(root + "/album/" + f[0], &width, &height, &bgr, &grey)) continue;
    // Counted only after decoding, so an unreadable photo is not held against the detector.
    ++photos;
    FDOffscreen colour{};
    colour.format = FD_FMT_BGR24;
    colour.width = width;
    colour.height = height;
    colour.plane[0] = bgr.data();
    colour.pitch[0] = width * 3;
    FDRect rects[kMaxFaces];
    FACE_ORIENT orients[kMaxFaces];
    FDFaceResult faces{rects, 0, orients};
    // This comes before the --marked branch, so a failed call leaves the photo out of found in
    // both modes.
    if (KFD_StillImageFaceDetection(memory, detector, &colour, &faces, nullptr, nullptr) != 0)
      continue;
    const double mx = (lx + rx) / 2, my = (ly + ry) / 2;
    // Takes the first rectangle that holds the midpoint of the marks. The + 1 treats right and
    // bottom as the last pixel inside: right = 99 still holds mx = 99.5.
    int chosen = -1;
    for (int i = 0; i < faces.count && chosen < 0; ++i)
      if (rects[i].left <= mx && mx < rects[i].right + 1 && rects[i].top <= my &&
          my < rects[i].bottom + 1)
        chosen = i;
    if (marked) {
      // The marked eyes span 0.72 - 0.28 = 0.44 of the window, so marks 44 pixels apart give a
      // side of 100. Clipping to the photo can leave the rectangle narrower or lower than that.
      const double side = std::hypot(rx - lx, ry - ly) / 0.44;
      const int32_t left = int32_t(std::max(0.0, lx - 0.28 * side));
      const int32_t top = int32_t(std::max(0.0, ly - 0.32 * side));
      rects[0] = {left, top, std::min(width - 1, int32_t(left + side) - 1),
                  std::min(height - 1, int32_t(top + side) - 1)};
      orients[0] = FACE_ORIENT_0;
      chosen = 0;
    }
    if (chosen < 0) continue;
    ++found;
    FDOffscreen image{};
    // Only plane 0 is set, so the grey bytes stand as the luma of an I420 image that has no
    // chroma.
    image.format = FD_FMT_I420;
    image.width = width;
    image.height = height;
    image.plane[0] = grey.data();
    image.pitch[0] = width;
    int32_t rect[4] = {rects[chosen].left, rects[chosen].top, rects[chosen].right,
                       rects[chosen].bottom};
    int32_t orientation = orients[chosen];
    ELFaceList list{rect, &orientation, 1};
    ELEyeList eyes{};
    if (KVEL_EyeCenterLocation(nullptr, locator, &image, &list, &eyes, nullptr, nullptr) != 0)
      continue;
    const ELEyeResult& r = eyes.results[0];
    // Half the extent is added to the start, and 0.5 moves from a pixel's index to its middle:
    // start 30 with extent 8 gives 34.5.
    const double ax = r.first[0] + r.first[2] / 2 + 0.5, ay = r.first[1] + r.first[3] / 2 + 0.5;
    const double bx = r.second[0] + r.second[2] / 2 + 0.5, by = r.second[1] + r.second[3] / 2 + 0.5;
    // The located eyes are named by the upright face; the marks by the image.
    const double d = std::hypot(rx - lx, ry - ly);
    // Each pairing is scored by its worse eye and the better pairing counts. Marks 60 pixels apart
    // with errors of 3 and 9 give 9 / 60 = 0.15, which is within 25 but not within 10.
    const double straight = std::max(std::hypot(ax - lx, ay - ly), std::hypot(bx - rx, by - ry));
    const double swapped = std::max(std::hypot(bx - lx, by - ly), std::hypot(ax - rx, ay - ry));
    const double worse = std::min(straight, swapped) / d;
    if (std::getenv("ALBUM_LIST"))
      std::fprintf(stderr,
                   "%s face %d %d %d %d orient %d eyes %.0f %.0f %.0f %.0f marks %.0f %.0f %.0f "
                   "%.0f worse %.2f\n",
                   f[0].c_str(), rect[0], rect[1], rect[2], rect[3], orientation, ax, ay, bx, by,
                   lx, ly, rx, ry, worse);
    // found was raised before the locator ran, so a face on which it failed counts as a miss in
    // both rates.
    within10 += worse <= 0.10;
    within25 += worse <= 0.25;
    // The glasses detector gets the located centres, not the marks, so its rates carry the
    // locator's errors too.
    const ELEyeResult centres{
        {int32_t(ax), int32_t(ay), 1, 1}, {int32_t(bx), int32_t(by), 1, 1}, 2};
    // The count is read only after a successful call, so the previous photo's result cannot leak
    // in; a failed call counts as no glasses.
    const bool said =
        KVGD_GlassDetection(nullptr, glasses, &image, &glassesResult, &centres) == 0 &&
        glassesResult.count == 1;
    // Any other value leaves the photo out of both glasses rates.
    if (f[6] == "yes") {
      ++withGlasses;
      glassesSaid += said;
    } else if (f[6] == "no") {
      ++without;
      falseSaid += said;
    }
  }
  std::printf("album_faces %d of %d\n", found, photos);
  // A rate with nothing counted prints as 0 instead of dividing by zero.
  std::printf("eyes_within_10 %.4f\n", found ? double(within10) / found : 0.0);
  std::printf("eyes_within_25 %.4f\n", found ? double(within25) / found : 0.0);
  std::printf("glasses_recall %.4f\n", withGlasses ? double(glassesSaid) / withGlasses : 0.0);
  std::printf("glasses_false %.4f\n", without ? double(falseSaid) / without : 0.0);
  // The memory manager goes last, because the face engine is released through it.
  KVGD_UninitialFaceEngine(nullptr, &glasses, &glassesResult);
  KVEL_UnInitialEngine(nullptr, locator);
  KFD_UninitialFaceEngine(memory, detector);
  MMemMgrDestroy(memory);
  return 0;
}
