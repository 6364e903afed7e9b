// Trains the eye locator's tables from the portrait tiles.
//
//   train_eyes coarse|open|closed FACES_ROOT FRAMES_TSV STATE [MAX_TILES]
//
// FRAMES_TSV holds the detector's rectangles on the tiles (frame_portraits). The table is
// saved to STATE after every stage and training resumes from it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coarse_trainer.h"
#include "fine_trainer.h"

// The locator's tables as the trainer's copy of the locator sees them: none. The trainer
// builds its cascades from what it trains.
extern "C" {
extern const uint8_t KVEL_cascBlink_Save_Mem_Eye_Open[4] = {};
extern const uint32_t KVEL_cascBlink_Save_Mem_Eye_Open_bytes = 0;
extern const uint8_t KVEL_cascBlink_Save_Mem_Eye_Close[4] = {};
extern const uint32_t KVEL_cascBlink_Save_Mem_Eye_Close_bytes = 0;
extern const uint8_t cascade_eyelocation_v14[4] = {};
extern const uint32_t cascade_eyelocation_v14_bytes = 0;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: train_eyes coarse|open|closed FACES_ROOT FRAMES_TSV STATE [MAX_TILES]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int max_tiles = argc > 5 ? std::atoi(argv[5]) : 0;
  if (mode == "coarse") return train::eyes::TrainCoarse(argv[2], argv[3], argv[4], max_tiles);
  if (mode == "open" || mode == "closed")
    return train::eyes::TrainFine(mode == "closed", argv[2], argv[3], argv[4], max_tiles);
  std::fprintf(stderr, "unknown table %s\n", mode.c_str());
  return 2;
}
