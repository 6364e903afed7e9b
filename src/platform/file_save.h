// Ending a file so that the writer knows whether every byte reached it, and saving a file
// whole or not at all. Every call of the library that writes a file goes through these.
#pragma once

#include "portrix/stream.h"

namespace portrix {

// Flushes and closes a stream; true only when every byte written to it reached the file (no
// write, flush or close failed on the way). The stream is closed in every case.
bool FinishFile(MSTREAM_HANDLE stream);

// A file written under a new name beside its destination and renamed over it once it is
// whole, so that a save that is refused, fails or runs out of room at any point leaves an
// existing file as it was and no cut file behind. A symbolic link is followed to the file it
// names. A destination that exists and is no regular file (a device) cannot be replaced and
// is written in place.
class ReplacingFile {
 public:
  explicit ReplacingFile(const char* destination);
  // An uncommitted file is closed and removed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // The stream to write to; null when the file could not be created.
  MSTREAM_HANDLE stream() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }
  // Why there is no stream: memory ran out (else the file could not be created).
  bool out_of_memory() const { return out_of_memory_; }
  // Whether a write to the stream has failed so far.
  bool write_failed() const;
  // Finishes the file (on storage) and puts it in place of the destination. False when any
  // byte did not reach it; the destination is then as it was.
  bool Commit();

 private:
  MSTREAM_HANDLE stream_ = nullptr;
  char* target_ = nullptr;     // the file to replace; null when writing the destination itself
  char* temporary_ = nullptr;  // the new file beside it
  bool out_of_memory_ = false;
};

}  // namespace portrix
