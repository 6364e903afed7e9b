// The MCU walk that the decoder and the encoder share: MCUs left to right in rows of a scan's
// width, rows top to bottom.
#pragma once

#include <cstdint>

namespace portrix::jpeg {

// Where an MCU lands in the buffers of one call: its column in the call's current MCU row,
// and the MCU rows begun since the call began.
struct CallPosition {
  uint32_t column = 0, row = 0;
};

// Moves a coder's current MCU (its fields column and row) on by one in rows of `across`
// MCUs, and the call's position with it when given.
template <typename Coder>
inline void AdvanceMcu(Coder* coder, uint32_t across, CallPosition* call = nullptr) {
  if (++coder->column < across) {
    if (call) ++call->column;
    return;
  }
  coder->column = 0;
  ++coder->row;
  if (call) *call = {0, call->row + 1};
}

}  // namespace portrix::jpeg
