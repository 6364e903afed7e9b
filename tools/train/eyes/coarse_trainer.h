// The coarse eye cascade's trainer.
#pragma once

#include <string>

namespace train::eyes {

// Trains (or resumes) the coarse table at `state`, saved after every stage; 0 when the
// finished table agrees with the library's evaluator.
int TrainCoarse(const std::string& faces_root, const std::string& frames, const std::string& state,
                int max_tiles);

}  // namespace train::eyes
