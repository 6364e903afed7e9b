// The constant version record of the tagging engine.
#include "portrix/face_tagger.h"

namespace {

constexpr FTagVersion kVersion = {
    1,
    8,
    12019,
    40,
    "Kelvor_Face_Tagger_1.8.12019.40",
    "03/20/2014",
    "Face recognition engine of the Portrix library; its trained tables were made for it."};

}  // namespace

extern "C" PORTRIX_API const FTagVersion* KFTAG_GetVersion(void) { return &kVersion; }
