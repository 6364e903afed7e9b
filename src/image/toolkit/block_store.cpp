// The block store: blocks under a memory budget, spilled to temporary files in a storage
// directory while unlocked. Spill files are created exclusively, never through a link, readable
// by the owner alone; a taken name moves on to the next index, and only the store's own files
// are ever deleted.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>

#include "portrix/memory.h"
#include "portrix/strings.h"
#include "portrix/toolkit.h"

// Swaps blocks between memory and files as callers lock and unlock them. A block sits in one of
// five lists, picked by its priority, and has memory, a file, both or neither. VMM_Alloc only
// makes the record; memory comes with the first lock, which may push other blocks out through
// Spill and, if that falls short, ask the notify callback for help. Nothing here takes a mutex, so
// calls on one handle must not overlap.
struct VMM_BLOCK {
  uint32_t size;
  void* memory;
  char* path;  // the block's spill file, once it has one
  // Set together with path in WriteSpill; while it is 1 the block can leave memory without another
  // write.
  uint32_t fileValid;
  uint32_t flags;  // bit 0 locked
  uint32_t priority;
  VMM_BLOCK* previous;
  VMM_BLOCK* next;
};

// bytesInMemory stays at or below maxMemory: Lock spills before it allocates and VMM_SetMaxMem
// spills before it lowers the budget. The unsigned subtractions in Lock rely on this.
struct VMM_HANDLE {
  MMEM_HANDLE memory;
  uint32_t reserved;
  VMM_BLOCK* lists[5];
  uint32_t maxMemory;
  char* storagePath;
  uint32_t storageSpace;
  uint32_t pathLength;
  uint32_t pathBufferSize;
  uint32_t nextFileIndex;
  uint32_t bytesInMemory;
  uint32_t bytesInFiles;
  VMM_NOTIFY notify;
  void* notifyUser;
  uint32_t bytesRead, bytesWritten;
  uint32_t totalRead, totalWritten;
};

namespace portrix {
namespace {

constexpr uint32_t kLocked = 1;
constexpr int kMaxIndexTries = 4096;

bool Locked(const VMM_BLOCK* b) { return b->flags & kLocked; }

// Needs b->priority to name the list b is in now, because a block without a previous one is taken
// as that list's head.
void Unlink(VMM_HANDLE* h, VMM_BLOCK* b) {
  if (b->previous)
    b->previous->next = b->next;
  else
    h->lists[b->priority] = b->next;
  if (b->next) b->next->previous = b->previous;
  b->previous = b->next = nullptr;
}

void AppendTail(VMM_HANDLE* h, VMM_BLOCK* b) {
  VMM_BLOCK** at = &h->lists[b->priority];
  VMM_BLOCK* last = nullptr;
  while (*at) last = *at, at = &(*at)->next;
  *at = b;
  b->previous = last;
  b->next = nullptr;
}

void MoveToTail(VMM_HANDLE* h, VMM_BLOCK* b) {
  Unlink(h, b);
  AppendTail(h, b);
}

// "<dir>/vmm_<index>.tmp" into out; false when it does not fit.
bool FormatPath(const VMM_HANDLE* h, uint32_t index, char* out, size_t capacity) {
  const char* dir = h->storagePath;
  // The length test keeps an empty directory from reading dir[-1]. Both "/tmp" and "/tmp/" with
  // index 7 give "/tmp/vmm_7.tmp".
  const bool slash = h->pathLength > 0 && dir[h->pathLength - 1] != '/';
  const int n = slash ? snprintf(out, capacity, "%s%cvmm_%u.tmp", dir, '/', index)
                      : snprintf(out, capacity, "%svmm_%u.tmp", dir, index);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

// Creates a new file of the store's own under the next free index; -1 when none can be made.
int CreateOwnFile(VMM_HANDLE* h, char* path, size_t capacity) {
  for (int tries = 0; tries < kMaxIndexTries; ++tries) {
    const uint32_t index = h->nextFileIndex++;
    if (!FormatPath(h, index, path, capacity)) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a taken name is worth another index; an error such as a missing directory would come
    // back on each try.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, const void* data, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t done = 0; done < size;) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, uint32_t size) {
  auto* p = static_cast<uint8_t*>(data);
  for (uint32_t done = 0; done < size;) {
    const ssize_t n = read(fd, p + done, size - done);
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

// Writes the block's memory to a new file of its own; the file becomes valid only once the
// data and the close went through.
uint32_t WriteSpill(VMM_HANDLE* h, VMM_BLOCK* b) {
  if (b->path) {
    unlink(b->path);  // a stale copy of our own
    MMemFree(h->memory, b->path);
    b->path = nullptr;
  }
  // pathBufferSize is the directory length plus 20, which already covers the longest name: slash,
  // "vmm_", ten digits, ".tmp" and the final zero make 1 + 4 + 10 + 4 + 1 = 20.
  const size_t capacity = h->pathBufferSize + 16;
  char* path = static_cast<char*>(MMemAlloc(h->memory, static_cast<uint32_t>(capacity)));
  if (!path) return 4;
  const int fd = CreateOwnFile(h, path, capacity);
  if (fd < 0) {
    MMemFree(h->memory, path);
    return 0x1007;
  }
  bool ok = WriteAll(fd, b->memory, b->size);
  // The call stands before ok here and in the next line, so that fsync and close run even after a
  // failed write; the other order would leave the descriptor open.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(path);
    MMemFree(h->memory, path);
    return 0x1007;
  }
  b->path = path;
  b->fileValid = 1;
  h->bytesInFiles += b->size;
  h->bytesWritten += b->size;
  h->totalWritten += b->size;
  return 0;
}

void DropFile(VMM_HANDLE* h, VMM_BLOCK* b) {
  if (!b->path) return;
  if (b->fileValid) {
    unlink(b->path);
    h->bytesInFiles -= b->size;
  }
  MMemFree(h->memory, b->path);
  b->path = nullptr;
  b->fileValid = 0;
}

void FreeMemory(VMM_HANDLE* h, VMM_BLOCK* b) {
  if (!b->memory) return;
  MMemFree(h->memory, b->memory);
  b->memory = nullptr;
  h->bytesInMemory -= b->size;
}

// Spills unlocked blocks until the bytes in memory are at most target.
uint32_t SpillOnce(VMM_HANDLE* h, uint32_t target) {
  if (h->bytesInMemory <= target) return 0;
  if (!h->storagePath) return 4;
  // Becomes 0x1007 when the last attempted write failed. Spill turns to the callback only on a
  // result of 4, so a disk error is reported straight away.
  uint32_t pending = 4;
  for (uint32_t list = 0; list < 5; ++list) {
    VMM_BLOCK* b = h->lists[list];
    // Lists 0 to 2 give up their oldest block first, lists 3 and 4 their newest, so these two are
    // walked from the tail. With A, B, C in list 3, C goes first.
    if (list >= 3) {
      while (b && b->next) b = b->next;
    }
    while (b) {
      VMM_BLOCK* following = list >= 3 ? b->previous : b->next;
      if (!Locked(b) && b->memory) {
        if (!b->fileValid) pending = WriteSpill(h, b) == 0 ? 0 : 0x1007;
        if (b->fileValid) {
          FreeMemory(h, b);
          if (h->bytesInMemory <= target) return 0;
        }
      }
      b = following;
    }
  }
  if (h->bytesInMemory <= target) return 0;
  return pending == 0x1007 ? 0x1007 : 4;
}

uint32_t Spill(VMM_HANDLE* h, uint32_t target) {
  const uint32_t r = SpillOnce(h, target);
  if (r != 4 || !h->notify) return r;
  // The callback hears how many bytes are still over the target: 300 in memory with a target of
  // 200 gives 100. A nonzero answer becomes the result; zero asks for one more pass, for instance
  // after it has unlocked blocks.
  if (MSTATUS n = h->notify(0, h->bytesInMemory - target, h->notifyUser)) {
    return static_cast<uint32_t>(n);
  }
  return SpillOnce(h, target);
}

// Brings b into memory and marks it locked. The lock is one bit and not a count, so a single
// unlock ends any number of locks. Success moves b to its list's tail, which makes it the newest
// for SpillOnce.
uint32_t Lock(VMM_HANDLE* h, VMM_BLOCK* b, void** memory, bool readBack) {
  if (!h || !b || !memory || b->priority > 4) return 2;
  if (b->memory) {
    b->flags |= kLocked;
    *memory = b->memory;
    MoveToTail(h, b);
    return 0;
  }
  // Must come before the Spill call, where maxMemory - b->size would wrap for a larger block. A
  // block of 60 under a budget of 100 asks Spill to get down to 40.
  if (h->maxMemory < b->size) return 4;
  if (h->maxMemory - h->bytesInMemory < b->size) {
    if (uint32_t r = Spill(h, h->maxMemory - b->size)) return r;
    if (h->maxMemory - h->bytesInMemory < b->size) {
      MoveToTail(h, b);
      return 4;
    }
  }
  b->memory = MMemAlloc(h->memory, b->size);
  if (!b->memory) return 4;
  if (readBack && b->fileValid) {
    const int fd = open(b->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && ReadAll(fd, b->memory, b->size);
    if (fd >= 0) close(fd);
    // bytesInMemory has not grown yet, so the memory is freed directly; FreeMemory would subtract
    // a size that was never added.
    if (!ok) {
      MMemFree(h->memory, b->memory);
      b->memory = nullptr;
      return 0x1006;
    }
    h->bytesRead += b->size;
    h->totalRead += b->size;
  }
  b->flags |= kLocked;
  *memory = b->memory;
  h->bytesInMemory += b->size;
  MoveToTail(h, b);
  return 0;
}

void Release(VMM_HANDLE* h, VMM_BLOCK* b) {
  FreeMemory(h, b);
  DropFile(h, b);
  MMemFree(h->memory, b);
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t VMM_Create(MMEM_HANDLE memory, VMM_HANDLE** out) {
  if (!out) return 2;
  auto* h = static_cast<VMM_HANDLE*>(MMemAlloc(memory, sizeof(VMM_HANDLE)));
  if (!h) return 4;
  MMemSet(h, 0, sizeof(*h));
  h->memory = memory;
  h->maxMemory = 0x7FFFFFFF;
  h->storageSpace = 0x7FFFFFFF;
  *out = h;
  return 0;
}

void VMM_Destroy(VMM_HANDLE* h) {
  if (!h) return;
  for (VMM_BLOCK*& head : h->lists) {
    while (head) {
      VMM_BLOCK* b = head;
      // The next pointer is read before Release frees the record that holds it.
      head = b->next;
      Release(h, b);
    }
  }
  MMemFree(h->memory, h->storagePath);
  MMemFree(h->memory, h);
}

uint32_t VMM_SetStoragePath(VMM_HANDLE* h, const char* path) {
  if (!h || !path || !path[0]) return 2;
  if (h->storagePath) return 5;
  uint32_t length = MSCsLen(path);
  h->storagePath = static_cast<char*>(MMemAlloc(h->memory, length + 1));
  if (!h->storagePath) return 4;
  MSCsCpy(h->storagePath, path);
  if (length > 0 && h->storagePath[length - 1] == '\\') h->storagePath[--length] = 0;
  h->pathLength = length;
  h->pathBufferSize = length + 20;
  // A test file of our own, under the first free index, proves the directory takes writes.
  char test[4096];
  uint32_t r = 0;
  // The 4096-byte buffer admits directories of up to 4060 characters: 4060 + 20 + 16 = 4096.
  const int fd = h->pathBufferSize + 16 <= sizeof(test) ? CreateOwnFile(h, test, sizeof(test)) : -1;
  if (fd < 0) {
    r = 0x1008;
  } else {
    bool ok = WriteAll(fd, "test", 4);
    ok = close(fd) == 0 && ok;
    if (!ok) {
      r = 0x1007;
    } else {
      char back[4] = {};
      const int in = open(test, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (in < 0) {
        r = 0x1008;
      } else {
        r = ReadAll(in, back, 4) && MMemCmp(back, "test", 4) == 0 ? 0 : 0x1006;
        close(in);
      }
    }
    unlink(test);
  }
  if (r != 0) {
    MMemFree(h->memory, h->storagePath);
    h->storagePath = nullptr;
    h->pathLength = h->pathBufferSize = 0;
  }
  return r;
}

uint32_t VMM_SetStorageSpace(VMM_HANDLE* h, uint32_t bytes) {
  if (!h) return 2;
  h->storageSpace = bytes;
  return 0;
}

uint32_t VMM_IsSetStorageSpace(VMM_HANDLE* h) { return h && h->storagePath ? 1 : 0; }

uint32_t VMM_SetMaxMem(VMM_HANDLE* h, uint32_t bytes) {
  if (!h) return 2;
  if (bytes < h->bytesInMemory) {
    if (uint32_t r = Spill(h, bytes)) return r;
  }
  // Changed only once the spill succeeded. After a failure the old budget stands, though some
  // blocks may already have moved to files.
  h->maxMemory = bytes;
  return 0;
}

uint32_t VMM_SetNotify(VMM_HANDLE* h, VMM_NOTIFY notify, void* user) {
  if (!h) return 2;
  h->notify = notify;
  h->notifyUser = user;
  return 0;
}

uint32_t VMM_Alloc(VMM_HANDLE* h, uint32_t size, uint32_t priority, VMM_BLOCK** out) {
  if (!h || !out || size == 0 || priority > 4) return 2;
  // Budgets in 64 bits: the sums of two near-full budgets do not wrap.
  const int64_t room = int64_t{h->maxMemory} + h->storageSpace - h->bytesInMemory - h->bytesInFiles;
  // A block above maxMemory could never be locked. Budgets of 100 and 50 with 80 bytes in memory
  // and 30 in files leave room for 40. A block in memory that also has a valid file counts in both
  // figures.
  if (size > h->maxMemory || int64_t{size} > room) return 4;
  auto* b = static_cast<VMM_BLOCK*>(MMemAlloc(h->memory, sizeof(VMM_BLOCK)));
  if (!b) return 4;
  MMemSet(b, 0, sizeof(*b));
  b->size = size;
  b->priority = priority;
  AppendTail(h, b);
  *out = b;
  return 0;
}

uint32_t VMM_Lock(VMM_HANDLE* h, VMM_BLOCK* b, void** memory) { return Lock(h, b, memory, true); }

// For callers that overwrite the whole block. If it has a valid file they must unlock with
// modified set, or a later spill frees the new contents and keeps the old file.
uint32_t VMM_Lock2(VMM_HANDLE* h, VMM_BLOCK* b, void** memory) { return Lock(h, b, memory, false); }

uint32_t VMM_Unlock(VMM_HANDLE* h, VMM_BLOCK* b, int32_t modified) {
  if (!h || !b) return 2;
  b->flags &= ~kLocked;
  if (modified && b->memory) DropFile(h, b);
  return 0;
}

uint32_t VMM_Free(VMM_HANDLE* h, VMM_BLOCK* b) {
  if (!h || !b || b->priority > 4) return 2;
  Unlink(h, b);
  Release(h, b);
  return 0;
}

uint32_t VMM_SetPriority(VMM_HANDLE* h, VMM_BLOCK* b, uint32_t priority) {
  if (!h || !b || priority > 4) return 2;
  if (priority == b->priority) return 0;
  // Unlink finds the list through the old priority and AppendTail through the new one, so the
  // field changes between them.
  Unlink(h, b);
  b->priority = priority;
  AppendTail(h, b);
  return 0;
}

uint32_t VMM_GetInfo(VMM_HANDLE* h, uint32_t info[5]) {
  if (!h || !info) return 2;
  uint32_t locked = 0;
  for (VMM_BLOCK* b : h->lists) {
    for (; b; b = b->next) {
      if (Locked(b) && b->memory) locked += b->size;
    }
  }
  info[0] = h->maxMemory;
  info[1] = h->storageSpace;
  info[2] = h->bytesInMemory;
  info[3] = h->bytesInFiles;
  info[4] = locked;
  return 0;
}

uint32_t VMM_ReadWriteReset(VMM_HANDLE* h) {
  if (!h) return 2;
  h->bytesRead = h->bytesWritten = 0;
  return 0;
}

uint32_t VMM_ReadWriteGetBytes(VMM_HANDLE* h, uint32_t* read, uint32_t* written) {
  if (!h) return 2;
  if (read) *read = h->bytesRead;
  if (written) *written = h->bytesWritten;
  return 0;
}

uint32_t VMM_ReadWriteGetTotalBytes(VMM_HANDLE* h, uint32_t* read, uint32_t* written) {
  if (!h) return 2;
  if (read) *read = h->totalRead;
  if (written) *written = h->totalWritten;
  return 0;
}

}  // extern "C"
