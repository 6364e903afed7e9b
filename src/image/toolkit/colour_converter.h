// The colour converter's handle: a line context or an engine handle with the post-process
// wrapper that owns it. The calls are the exported ones of portrix/colour_converter.h.
#pragma once

#include <cstdint>

#include "portrix/colour_converter.h"
#include "portrix/mpp.h"
#include "portrix/toolkit.h"

struct MCC_HANDLE {
  MPP_HANDLE* hPP;           // engine road; owned by pPPWrapper
  MD_CONVERT_CTX* pConvert;  // line road
  uint32_t bLineConvert;     // 1 on the line road
  MDPP_WRAPPER* pPPWrapper;  // engine road
};
