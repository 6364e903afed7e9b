// The glasses detector's cascade trainer.
#pragma once

#include <string>

namespace train::eyes {

// Trains the glasses table into `state` (saved after every stage; resumes from it, keeping only
// its first keep_stages stages when that is above 0), then writes it with its last threshold
// set on whole faces to `state`.calibrated; 0 when that table agrees with the library's
// evaluator.
int TrainGlasses(const std::string& faces_root, const std::string& frames, const std::string& state,
                 int max_tiles, int keep_stages);

}  // namespace train::eyes
