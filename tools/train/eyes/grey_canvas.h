// The library's face detector on a square grey canvas, as the tools that run it on the
// corpus's tiles show them.
#ifndef PORTRIX_TOOLS_TRAIN_EYES_GREY_CANVAS_H
#define PORTRIX_TOOLS_TRAIN_EYES_GREY_CANVAS_H

#include <cstdint>
#include <vector>

#include "portrix/face_detect.h"
#include "portrix/memory.h"

namespace train {

// The most faces the tools' detector reports.
inline constexpr int kCanvasFaces = 40;

// A detector made as the face service makes it, in an arena of its own.
class CanvasDetector {
 public:
  CanvasDetector() : arena_(64u << 20) {
    memory_ = MMemMgrCreate(arena_.data(), MInt32(arena_.size()));
    if (memory_ && KFD_InitialFaceEngine(memory_, &detector_, 8, 24, kCanvasFaces) != 0)
      detector_ = nullptr;
  }
  ~CanvasDetector() {
    if (detector_) KFD_UninitialFaceEngine(memory_, detector_);
    if (memory_) MMemMgrDestroy(memory_);
  }
  CanvasDetector(const CanvasDetector&) = delete;
  CanvasDetector& operator=(const CanvasDetector&) = delete;
  bool Ready() const { return detector_ != nullptr; }
  MMEM_HANDLE memory() const { return memory_; }
  FDEngineHandle* detector() const { return detector_; }

 private:
  std::vector<uint8_t> arena_;
  MMEM_HANDLE memory_ = nullptr;
  FDEngineHandle* detector_ = nullptr;
};

// Detects the faces of a side x side grey canvas (its chroma neutral) into rects and orients
// (room for kCanvasFaces each); the number found, or -1 when the call fails.
inline int DetectOnGreyCanvas(const CanvasDetector& d, std::vector<uint8_t>& canvas, int side,
                              FDRect* rects, FACE_ORIENT* orients) {
  std::vector<uint8_t> chroma(static_cast<size_t>(side) * side / 4, 128);
  FDOffscreen image{};
  image.format = FD_FMT_I420;
  image.width = image.height = side;
  image.plane[0] = canvas.data();
  image.plane[1] = image.plane[2] = chroma.data();
  image.pitch[0] = side;
  image.pitch[1] = image.pitch[2] = side / 2;
  FDFaceResult faces{rects, 0, orients};
  if (KFD_StillImageFaceDetection(d.memory(), d.detector(), &image, &faces, nullptr, nullptr) != 0)
    return -1;
  return faces.count;
}

}  // namespace train

#endif  // PORTRIX_TOOLS_TRAIN_EYES_GREY_CANVAS_H
