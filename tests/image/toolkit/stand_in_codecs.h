// Small codec components of the tests' own, speaking the component contract, so that the
// sessions and pipelines can be checked without the real decoders.
//
// Line decoder (registered as the BMP decoder): "BM", width, height (u32 each), the old colour
// id of its rows (2 or 25), for 25 a 1024-byte palette, then the rows packed.
// Block decoder (registered as the JPEG decoder): FF D8, width, height (u32 each), then the
// planes of an I420 image at full size, rows packed; it reduces by 1, 2, 4 or 8 by taking every
// d-th sample, aligns regions to 16 x 16 blocks and delivers a whole region per call.
#pragma once

#include <cstdint>
#include <vector>

#include "portrix/component_manager.h"

namespace portrix::test {

std::vector<uint8_t> LineImage(uint32_t width, uint32_t height, uint32_t colour,
                               const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& rows);
std::vector<uint8_t> BlockImage(uint32_t width, uint32_t height, const std::vector<uint8_t>& y,
                                const std::vector<uint8_t>& u, const std::vector<uint8_t>& v);

MSTATUS CreateLineDecoder(KMCM_MANAGER* cm, void** object);
MSTATUS CreateBlockDecoder(KMCM_MANAGER* cm, void** object);
// Encoder (registered as the JPEG encoder): takes I420 or grey; writes the quality byte and
// the rows of its planes packed, all in its Destroy.
MSTATUS CreateEncoder(KMCM_MANAGER* cm, void** object);

// A manager with both stand-ins registered.
struct StandInManager {
  StandInManager();
  ~StandInManager();
  KMCM_MANAGER* cm = nullptr;
};

// How many rows the block decoder has decoded since the manager was made.
extern int64_t g_blockRowsDecoded;

}  // namespace portrix::test
