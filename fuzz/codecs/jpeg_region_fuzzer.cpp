// Any bytes through the decoder component: output size and region chosen by the first
// bytes, then the region's rows, twice (the second read goes back by random access).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"

// Nine control bytes precede the file, of which the last two are not used. The component is driven
// through the function table its object points to: Init, then region, then output size, and only
// then the plane sizes that the buffers are built from. The object is destroyed even when Init
// fails, and before its stream and manager.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > (1u << 20)) return 0;
  KMCM_MANAGER* manager = nullptr;
  if (KMCM_Create(nullptr, &manager)) return 0;
  std::vector<uint8_t> file(data + 9, data + size);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  void* object = nullptr;
  if (MDecoder_KJL2Create(manager, &object) == 0) {
    const MCODEC_FUNCS* f = *static_cast<MCODEC_FUNCS**>(object);
    if (f->Init(object, stream) == 0) {
      int32_t image[2] = {};
      f->GetProp(object, MCODEC_PROP_IMAGE_SIZE, image, 8);
      const int32_t divisor = 1 << (data[0] & 3);
      // Each corner is a fraction of the image side in 255ths: byte 51 on a width of 100 gives 20,
      // and 255 gives the far edge.
      int32_t region[4] = {image[0] * data[1] / 255, image[1] * data[2] / 255,
                           image[0] * data[3] / 255, image[1] * data[4] / 255};
      if (data[5] & 1) region[0] -= data[6];  // negative and inverted corners too
      f->SetProp(object, MCODEC_PROP_REGION, region, 16);
      // The end is rounded up and the start down. Columns 5 to 18 at divisor 4 give 5 - 1 = 4.
      int32_t out[2] = {(region[2] + divisor - 1) / divisor - region[0] / divisor,
                        (region[3] + divisor - 1) / divisor - region[1] / divisor};
      f->SetProp(object, MCODEC_PROP_OUTPUT_SIZE, out, 8);
      uint32_t sizes[3] = {}, pitches32[3] = {};
      f->GetProp(object, 0x1504, sizes, 12);
      f->GetProp(object, 0x1505, pitches32, 12);
      if (uint64_t(sizes[0]) + sizes[1] + sizes[2] <= (1u << 24)) {
        std::vector<uint8_t> planes[3];
        uint8_t* p[3];
        int32_t pitches[3];
        for (int c = 0; c < 3; ++c) {
          // The 64 extra bytes keep the pointer usable even for a plane of size 0.
          planes[c].resize(sizes[c] + 64);
          p[c] = planes[c].data();
          pitches[c] = int32_t(pitches32[c]);
        }
        uint32_t first = 0, rows = 0;
        for (int pass = 0; pass < 2; ++pass) f->DecScanlines(object, p, pitches, &first, &rows);
      }
    }
    f->Destroy(object);
  }
  MStreamClose(stream);
  KMCM_Destroy(manager);
  return 0;
}
