// Compares the trainer's scoring of a table with the library's own reader and evaluator.
#pragma once

#include <string>

#include "corpus.h"

namespace train {

// kind: "sparse" or "haar". Prints the counts of windows where the two differ; 0 when none.
int CheckAgainstLibrary(const std::string& kind, const std::string& path, const Corpus& corpus,
                        const SheetCache& sheets);

}  // namespace train
