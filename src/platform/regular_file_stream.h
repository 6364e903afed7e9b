// Opening a file stream only over a regular file, for callers that are handed paths they did
// not choose (a gallery's photos).
#pragma once

#include "portrix/stream.h"

namespace portrix {

// Opens path for reading ("rb") as MStreamOpenFromFileS does, but only when it names a
// regular file (links are followed); null for a named pipe, a device, a folder or anything
// else, and when the open fails. The open never waits: a named pipe without a writer, or a
// device, is refused at once. The stream then reads as any file stream.
MSTREAM_HANDLE OpenRegularFileStream(const char* path);

}  // namespace portrix
