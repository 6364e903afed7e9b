// Drives a decoder component the way the toolkit does and turns its native rows into RGBA, so
// that tests can compare pictures whatever the file's own pixel format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/codec.h"

namespace portrix::test {

struct DecodeOptions {
  int32_t width = 0, height = 0;  // an output size request; 0 keeps the full size
  bool topRowFirst = true;        // BMP: toggle the row order
  int32_t frame = 0;              // GIF: the frame to select
};

struct Picture {
  MSTATUS result = 0;  // the first non-zero result on the way, 0 when decoded
  std::string stage;   // where it failed
  int32_t width = 0, height = 0;
  uint32_t colourId = 0;
  std::vector<uint8_t> rgba;  // width x height x 4
  std::vector<uint8_t> native;
  int32_t pitch = 0;
  bool hasAlpha = false;
  // GIF: where the frame sits on the screen and its transparent index (-1 for none).
  int32_t left = 0, top = 0,
          transparentIndex = -1;  // the native format carries alpha (or palette alphas)
};

class ComponentObject {
 public:
  explicit ComponentObject(MCODEC_CREATOR creator);
  ~ComponentObject();
  ComponentObject(const ComponentObject&) = delete;
  ComponentObject& operator=(const ComponentObject&) = delete;
  const MCODEC_FUNCS* funcs() const { return *static_cast<MCODEC_FUNCS* const*>(object_); }
  void* object() const { return object_; }
  MSTATUS Init(const std::vector<uint8_t>& file);
  MSTATUS Get(uint32_t id, void* value, uint32_t size) {
    return funcs()->GetProp(object_, id, value, size);
  }
  MSTATUS Set(uint32_t id, void* value, uint32_t size) {
    return funcs()->SetProp(object_, id, value, size);
  }
  MSTATUS Rows(uint8_t* to, int32_t pitch, uint32_t* first, uint32_t* count);

 private:
  struct KMCM_MANAGER* manager_ = nullptr;
  void* object_ = nullptr;
  void* stream_ = nullptr;
  std::vector<uint8_t> file_;
};

// Decodes a whole picture (frame) through the component of `creator`.
Picture Decode(MCODEC_CREATOR creator, const std::vector<uint8_t>& file,
               const DecodeOptions& options = {});

// A PNG file decoded by libpng itself to 8-bit RGBA, without gamma; empty when it fails.
std::vector<uint8_t> ReferencePng(const std::vector<uint8_t>& file, int32_t* width,
                                  int32_t* height);

// The number of pixels whose channels differ by more than `tolerance` (alpha only when both
// pictures carry it).
int CountDifferences(const Picture& a, const std::vector<uint8_t>& rgba, int tolerance,
                     bool compareAlpha);

}  // namespace portrix::test
