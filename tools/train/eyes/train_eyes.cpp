// Trains the eye locator's tables from the portrait tiles.
//
//   train_eyes coarse|open|closed|glasses FACES_ROOT FRAMES_TSV STATE [MAX_TILES [STAGES
//       [LAST_RECALL]]]
//
// FRAMES_TSV holds the detector's rectangles on the tiles (frame_portraits). The table is
// saved to STATE after every stage and training resumes from it; for every table but the
// coarse one, STAGES (0: all) keeps only that many of its stages and trains the rest again.
// For the open and closed tables, LAST_RECALL then sets the last stage's threshold to keep
// that share of the positive windows the stages before it pass.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coarse_trainer.h"
#include "fine_trainer.h"
#include "glasses_trainer.h"

// The library's tables as models/ holds them at build time: the glasses trainer places the
// eyes with the locator they give.
asm(R"(.include "model_table.inc"
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Open
MODEL_TABLE KVEL_cascBlink_Save_Mem_Eye_Close
MODEL_TABLE cascade_eyelocation_v14
MODEL_TABLE kfGlassModelTable
.text)");

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: train_eyes coarse|open|closed|glasses FACES_ROOT FRAMES_TSV STATE [MAX_TILES "
        "[STAGES [LAST_RECALL]]]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int max_tiles = argc > 5 ? std::atoi(argv[5]) : 0;
  if (mode == "coarse") return train::eyes::TrainCoarse(argv[2], argv[3], argv[4], max_tiles);
  if (mode == "open" || mode == "closed")
    return train::eyes::TrainFine(mode == "closed", argv[2], argv[3], argv[4], max_tiles,
                                  argc > 6 ? std::atoi(argv[6]) : 0,
                                  argc > 7 ? std::atof(argv[7]) : 0);
  if (mode == "glasses")
    return train::eyes::TrainGlasses(argv[2], argv[3], argv[4], max_tiles,
                                     argc > 6 ? std::atoi(argv[6]) : 0);
  std::fprintf(stderr, "unknown table %s\n", mode.c_str());
  return 2;
}
