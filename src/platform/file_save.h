// Ending a file so that the writer knows whether every byte reached it, and saving a file
// whole or not at all. Every call of the library that writes a file goes through these.
#pragma once

#include "portrix/stream.h"

namespace portrix {

// Flushes and closes a stream; true only when every byte written to it reached the file (no
// write, flush or close failed on the way). The stream is closed in every case.
bool FinishFile(MSTREAM_HANDLE stream);

// Makes a stream new_size bytes long by writing zeros from old_size (its end) on, and sees
// them reach the file, so that bytes later written in place cannot run out of room. False when
// the room cannot be had; the stream is then cut back to old_size. Nothing is done for a
// new_size not above old_size.
bool ExtendStream(MSTREAM_HANDLE stream, MInt32 old_size, MInt32 new_size);

// Cuts a file or memory stream back to size bytes after a failed extension, and forgets the
// lost writes past it (flush and close report the file as whole again). False when it cannot.
bool CutStream(MSTREAM_HANDLE stream, MInt32 size);

// A file written under a new name beside its destination and renamed over it once it is
// whole, so that a save that is refused, fails or runs out of room at any point leaves an
// existing file as it was and no cut file behind. A symbolic link is followed, from link to
// link, to the file it names, which is made when it does not exist yet; a loop of links
// fails. An existing file is replaced only when the caller could open it for writing, and the
// folder must let the caller make files. The new file takes the old one's permission bits (no
// set-user or set-group bit) and, where the caller may give them, its owner and group. A
// destination that exists and is no regular file (a device) cannot be replaced and is written
// in place.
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
  // Finishes the file (on storage) and puts it in place of the destination, then syncs the
  // folder so that the new name is on storage too. False when any byte did not reach the
  // file; the destination is then as it was. A folder that cannot be synced once the file is
  // in place (one the caller may not read) is not reported.
  bool Commit();

 private:
  MSTREAM_HANDLE stream_ = nullptr;
  char* target_ = nullptr;     // the file to replace; null when writing the destination itself
  char* temporary_ = nullptr;  // the new file in its folder
  bool out_of_memory_ = false;
};

}  // namespace portrix
