// The fine path's open-eye and closed-eye cascade trainer.
#pragma once

#include <string>

namespace train::eyes {

// Trains (or resumes) the open or closed table at `state`, saved after every stage; 0 when
// the finished table agrees with the library's evaluator.
int TrainFine(bool closed, const std::string& faces_root, const std::string& frames,
              const std::string& state, int max_tiles, int keep_stages = 0);

}  // namespace train::eyes
