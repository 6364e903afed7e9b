// Runs the library's face detector over the measuring photos and prints the corpus's figures,
// one "name value" line each. Figures that need engines the library does not have yet are
// left out, with a line on stderr.
#include <cstddef>
#include <cstdio>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "corpus_table.h"
#include "held_out.h"
#include "jpeg_file.h"
#include "portrix/face_detect.h"
#include "portrix/face_engine_types.h"
#include "portrix/memory.h"

namespace {

struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;
};

bool ReadPhoto(const std::string& path, Photo* photo) {
  if (!train::ReadJpegFile(path, false, &photo->width, &photo->height, &photo->bgr)) return false;
  for (size_t i = 0; i + 2 < photo->bgr.size(); i += 3) std::swap(photo->bgr[i], photo->bgr[i + 2]);
  return true;
}

using train::ReadTable;

struct Box {
  double left, top, right, bottom;  // continuous coordinates
  double Area() const { return std::max(0.0, right - left) * std::max(0.0, bottom - top); }
};

double Overlap(const Box& a, const Box& b) {
  const Box i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (i.right <= i.left || i.bottom <= i.top) return 0;
  const double inter = i.Area();
  return inter / (a.Area() + b.Area() - inter);
}

class Detector {
 public:
  bool Open() {
    arena_.resize(kArenaBytes);
    memory_ = MMemMgrCreate(arena_.data(), static_cast<MInt32>(arena_.size()));
    if (!memory_) return false;
    // Every rotation until a face is found, then that one; the default working size.
    return KFD_InitialFaceEngine(memory_, &engine_, 8, 24, kMaxFaces) == 0;
  }
  ~Detector() {
    if (engine_) KFD_UninitialFaceEngine(memory_, engine_);
    if (memory_) MMemMgrDestroy(memory_);
  }
  std::vector<Box> Find(Photo& photo, std::vector<int>* orients_out) {
    FDOffscreen image{};
    image.format = FD_FMT_BGR24;
    image.width = photo.width;
    image.height = photo.height;
    image.plane[0] = photo.bgr.data();
    image.pitch[0] = photo.width * 3;
    FDRect rects[kMaxFaces];
    FACE_ORIENT orients[kMaxFaces];
    FDFaceResult result{rects, 0, orients};
    std::vector<Box> boxes;
    if (KFD_StillImageFaceDetection(memory_, engine_, &image, &result, nullptr, nullptr) != 0)
      return boxes;
    for (int i = 0; i < result.count && i < kMaxFaces; ++i) orients_out->push_back(orients[i]);
    for (int i = 0; i < result.count && i < kMaxFaces; ++i)
      boxes.push_back({static_cast<double>(rects[i].left), static_cast<double>(rects[i].top),
                       rects[i].right + 1.0, rects[i].bottom + 1.0});
    return boxes;
  }

 private:
  static constexpr size_t kArenaBytes = 64u << 20;
  static constexpr int kMaxFaces = 40;
  std::vector<uint8_t> arena_;
  MMEM_HANDLE memory_ = nullptr;
  FDEngineHandle* engine_ = nullptr;
};

// The face-free photos that no table was trained on, or (`trained`) as many of those the
// tables were trained on: every one whose number leaves 1 when divided by 5.
std::vector<std::string> FaceFreePhotos(const std::string& corpus, bool trained) {
  std::vector<std::string> names;
  DIR* dir = opendir((corpus + "/backgrounds").c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".jpg") continue;
    if (train::BackgroundNumber(name) % 5 == (trained ? 1 : 4)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// False faces per photo on face-free photos: every face found there is a false one.
double FalseFaces(const std::string& corpus, const std::vector<std::string>& names, bool list,
                  Detector& detector) {
  int photos = 0, found = 0;
  for (const std::string& name : names) {
    Photo photo;
    if (!ReadPhoto(corpus + "/backgrounds/" + name, &photo)) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      continue;
    }
    ++photos;
    std::vector<int> orients;
    const std::vector<Box> boxes = detector.Find(photo, &orients);
    found += static_cast<int>(boxes.size());
    if (list && !boxes.empty()) {
      std::string detail;
      for (size_t i = 0; i < boxes.size(); ++i) {
        char text[96];
        std::snprintf(text, sizeof text, " orient %d false %.0f,%.0f,%.0f,%.0f", orients[i],
                      boxes[i].left, boxes[i].top, boxes[i].right, boxes[i].bottom);
        detail += text;
      }
      std::fprintf(stderr, "backgrounds/%s %zu false%s\n", name.c_str(), boxes.size(),
                   detail.c_str());
    }
  }
  return photos ? static_cast<double>(found) / photos : 0.0;
}

// The photo turned about its centre by `degrees` counter-clockwise as displayed. Quarter
// turns swap the sides and move every pixel exactly; other angles keep the size, sample
// bilinearly and fill what falls outside with mid-grey.
Photo Turn(const Photo& in, int degrees) {
  Photo out;
  const bool quarter = degrees % 90 == 0;
  const bool swap = quarter && (degrees / 90) % 2 != 0;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.bgr.assign(static_cast<size_t>(out.width) * out.height * 3, 128);
  const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The source point of this pixel's centre: the inverse turn (y grows downward, so a
      // counter-clockwise turn as displayed is x' = c x + s y, y' = -s x + c y about the centre).
      const double dx = x + 0.5 - out.width / 2.0, dy = y + 0.5 - out.height / 2.0;
      const double sx = c * dx - s * dy + in.width / 2.0 - 0.5;
      const double sy = s * dx + c * dy + in.height / 2.0 - 0.5;
      uint8_t* o = out.bgr.data() + (static_cast<size_t>(y) * out.width + x) * 3;
      if (quarter) {
        const int ix = static_cast<int>(std::lround(sx)), iy = static_cast<int>(std::lround(sy));
        std::copy_n(in.bgr.data() + (static_cast<size_t>(iy) * in.width + ix) * 3, 3, o);
        continue;
      }
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      if (x0 < 0 || y0 < 0 || x0 + 1 >= in.width || y0 + 1 >= in.height) continue;
      const double fx = sx - x0, fy = sy - y0;
      const uint8_t* p = in.bgr.data() + (static_cast<size_t>(y0) * in.width + x0) * 3;
      const size_t row = static_cast<size_t>(in.width) * 3;
      for (int k = 0; k < 3; ++k)
        o[k] =
            static_cast<uint8_t>(std::lround((1 - fy) * ((1 - fx) * p[k] + fx * p[3 + k]) +
                                             fy * ((1 - fx) * p[row + k] + fx * p[row + 3 + k])));
    }
  return out;
}

// Where the point (x, y) of `in` lands in Turn(in, degrees).
void TurnPoint(const Photo& in, const Photo& out, int degrees, double* x, double* y) {
  const double a = degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  const double dx = *x - in.width / 2.0, dy = *y - in.height / 2.0;
  *x = c * dx + s * dy + out.width / 2.0;
  *y = -s * dx + c * dy + out.height / 2.0;
}

// The share of album photos whose marked face the detector finds with the photo turned by
// each of these angles: a reported rectangle holds the midpoint of the marked eyes.
void MeasureTurns(const std::string& corpus, Detector& detector) {
  static const int kAngles[] = {0, 90, 180, 270, 30, -30};
  static const char* kNames[] = {"turn_found_0",   "turn_found_90",    "turn_found_180",
                                 "turn_found_270", "tilt_found_ccw30", "tilt_found_cw30"};
  int found[6] = {}, photos = 0;
  for (const auto& f : ReadTable(corpus + "/album.tsv")) {
    Photo photo;
    if (f.size() < 6 || !ReadPhoto(corpus + "/album/" + f[0], &photo)) continue;
    ++photos;
    for (int t = 0; t < 6; ++t) {
      Photo turned = Turn(photo, kAngles[t]);
      double x = (std::atof(f[2].c_str()) + std::atof(f[4].c_str())) / 2;
      double y = (std::atof(f[3].c_str()) + std::atof(f[5].c_str())) / 2;
      TurnPoint(photo, turned, kAngles[t], &x, &y);
      std::vector<int> orients;
      for (const Box& b : detector.Find(turned, &orients))
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
          ++found[t];
          break;
        }
    }
  }
  for (int t = 0; t < 6; ++t)
    std::printf("%s %.4f\n", kNames[t], photos ? static_cast<double>(found[t]) / photos : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : "../shared/faces";
  bool list = false, grey = false, turns = false, tuning = false;
  for (int i = 2; i < argc; ++i) {
    tuning |= std::string(argv[i]) == "--tuning";
    list |= std::string(argv[i]) == "--list";
    grey |= std::string(argv[i]) == "--grey";
    turns |= std::string(argv[i]) == "--turns";
  }
  Detector detector;
  if (!detector.Open()) {
    std::fprintf(stderr, "the face detector cannot be created (models missing?)\n");
    return 1;
  }
  if (turns) {
    MeasureTurns(corpus, detector);
    return 0;
  }
  if (tuning) {
    std::printf("detect_false_tuning %.4f\n",
                FalseFaces(corpus, FaceFreePhotos(corpus, true), list, detector));
    return 0;
  }
  struct Face {
    Box box;
    bool in_reach;
  };
  std::map<std::string, std::vector<Face>> faces;
  for (const auto& f : ReadTable(corpus + "/scenes.tsv")) {
    if (f.size() < 6) continue;
    faces[f[0]].push_back({{std::atof(f[1].c_str()), std::atof(f[2].c_str()),
                            std::atof(f[3].c_str()), std::atof(f[4].c_str())},
                           f[5] == "yes"});
  }
  int in_reach = 0, found = 0, false_alarms = 0, photos = 0;
  for (auto& [name, list_of] : faces) {
    Photo photo;
    if (!ReadPhoto(corpus + "/scenes/" + name, &photo)) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      continue;
    }
    ++photos;
    if (grey) {
      // Neutral chroma everywhere: what the colour mask lets through on grey photos.
      for (size_t i = 0; i + 2 < photo.bgr.size(); i += 3) {
        const int y = (117 * photo.bgr[i] + 601 * photo.bgr[i + 1] + 306 * photo.bgr[i + 2]) >> 10;
        photo.bgr[i] = photo.bgr[i + 1] = photo.bgr[i + 2] = static_cast<uint8_t>(y);
      }
    }
    std::vector<int> orients;
    const std::vector<Box> boxes = detector.Find(photo, &orients);
    std::string detail;
    for (int o : orients) detail += " orient " + std::to_string(o);
    std::vector<bool> taken(list_of.size(), false);
    int photo_false = 0;
    auto describe = [](const char* what, const Box& b) {
      char text[96];
      std::snprintf(text, sizeof text, " %s %.0f,%.0f,%.0f,%.0f", what, b.left, b.top, b.right,
                    b.bottom);
      return std::string(text);
    };
    for (const Box& b : boxes) {
      int best = -1;
      double best_overlap = 0.3;
      for (size_t i = 0; i < list_of.size(); ++i) {
        const double o = Overlap(b, list_of[i].box);
        if (!taken[i] && o >= best_overlap) {
          best_overlap = o;
          best = static_cast<int>(i);
        }
      }
      if (best < 0) {
        ++photo_false;
        detail += describe("false", b);
      } else {
        taken[best] = true;
        detail += describe("hit", b) + describe("of", list_of[best].box);
      }
    }
    int photo_found = 0, photo_reach = 0;
    for (size_t i = 0; i < list_of.size(); ++i)
      if (list_of[i].in_reach) {
        ++photo_reach;
        photo_found += taken[i];
        if (!taken[i]) detail += describe("missed", list_of[i].box);
      }
    in_reach += photo_reach;
    found += photo_found;
    false_alarms += photo_false;
    if (list)
      std::fprintf(stderr, "%s found %d of %d, %d false%s\n", name.c_str(), photo_found,
                   photo_reach, photo_false, detail.c_str());
  }
  std::printf("detect_recall %.4f\n", in_reach ? static_cast<double>(found) / in_reach : 0.0);
  std::printf("detect_false_per_photo %.4f\n",
              photos ? static_cast<double>(false_alarms) / photos : 0.0);
  std::printf("detect_false_held_out %.4f\n",
              FalseFaces(corpus, FaceFreePhotos(corpus, false), list, detector));
  return 0;
}
