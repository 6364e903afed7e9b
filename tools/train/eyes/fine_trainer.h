// The fine path's open-eye and closed-eye cascade trainer.
#pragma once

#include <string>

namespace train::eyes {

// Trains (or resumes) the open or closed table at `state`, saved after every stage; 0 when
// the finished table agrees with the library's evaluator. With `last_recall` above 0 the
// finished table's last stage then keeps that share of the positive windows that the stages
// before it pass.
int TrainFine(bool closed, const std::string& faces_root, const std::string& frames,
              const std::string& state, int max_tiles, int keep_stages = 0, double last_recall = 0);

}  // namespace train::eyes
