/* Engine base library: what the face engines build their buffers and result lists on.
 *
 * - Aligned blocks: Alloc gives 32-byte aligned blocks on a memory handle, Free takes them
 *   back and clears the caller's pointer.
 * - Image and matrix headers: an ImageHeader and its pixels are one block; a MatHeader is a
 *   view of pixels it does not own.
 * - MemManager: a bump arena in one block; whatever it hands out, including the blocks it
 *   takes from the handle when the arena is full, goes away with DestroyMemManager. Holders
 *   of its pieces never free them.
 * - MemStorage: fixed-size blocks from which headers and sequence blocks are carved; a child
 *   storage borrows blocks from its parent and gives them back when cleared or released.
 * - Seq: elements of one size (1 to 1024 bytes) in a ring of blocks carved from a storage.
 * - PartitionSeq: equivalence classes of a sequence's elements under a caller's predicate.
 *
 * The library is one implementation exported once per face engine, under the engine's
 * prefix: detector fpkf_kf, recogniser fr_kf, eye locator fine path
 * EL16_3000_8_RELEASE_FR_qkf, coarse path EL14_ecl_kf, glasses detector KVGD_kf. The copies
 * behave alike; they differ in which operations they offer, in the allocator CreateImage
 * takes (a MemManager for the detector and glasses copies, a memory handle for the others),
 * in whether Free reports a result (the recogniser's does), and in where PartitionSeq takes
 * its memory handle (last in the fine eye path's copy, first elsewhere).
 *
 * Failures are reported by NULL or 0; nothing is logged. Release operations take the address
 * of the caller's pointer and set it to NULL, so a second release does nothing. */
#ifndef PORTRIX_ENGINE_BASE_H
#define PORTRIX_ENGINE_BASE_H

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* An image: this header followed, when made by CreateImage, by height rows of step bytes. */
typedef struct ImageHeader {
  MInt32 size;     /* always 28; tells an image header from a matrix header */
  MInt32 width;    /* pixels */
  MInt32 height;   /* rows */
  MInt32 depth;    /* bits per channel value (8, 16, 32, 64), | 0x80000000 for signed */
  MInt32 channels; /* 1 to 4 */
  MInt32 step;     /* bytes per row: ((depth & 0x7fffffff) x channels x width + 31) / 32 x 4 */
  MUInt8* data;    /* row 0; row r starts at data + r x step */
} ImageHeader;

/* Matrix view of pixels. type: 0x42420000 | element type (depth code in bits 0-2, channels - 1
 * in bits 3-4) | 0x200 when the rows are continuous. */
typedef struct MatHeader {
  MUInt32 type;
  MInt32 step; /* bytes from one row to the next; 0 for a single row */
  MInt32 refcount;
  MUInt8* data;
  MInt32 rows;
  MInt32 cols;
} MatHeader;

typedef struct ImageSize {
  MInt32 width;
  MInt32 height;
} ImageSize;

/* Bump arena: this header, then capacity bytes of arena in the same block. Pieces are handed
 * out in order, each rounded up to 4 bytes; a request the arena cannot serve gets a block of
 * its own from the handle, listed in spill and freed with the manager. */
typedef struct MemManager {
  MUInt8* base;
  MMEM_HANDLE memory;
  MInt32 used;
  MInt32 capacity;
  void* spill;
} MemManager;

/* Links at the start of every storage block. */
typedef struct MemBlock {
  struct MemBlock* prev;
  struct MemBlock* next;
} MemBlock;

typedef struct MemStorage {
  MUInt32 signature;         /* 0x42890000 */
  MemBlock* bottom;          /* first block of the list */
  MemBlock* top;             /* block carved from now; NULL while there is no block */
  struct MemStorage* parent; /* the storage a child borrows its blocks from */
  MInt32 block_size;         /* bytes, a multiple of 8 */
  MInt32 free_space;         /* bytes left at the end of top, a multiple of 8 */
} MemStorage;

typedef struct MemStoragePos {
  MemBlock* top;
  MInt32 free_space;
} MemStoragePos;

/* A block of a sequence. In the ring, count is its number of elements; on the free-block
 * stack, its capacity in bytes. */
typedef struct SeqBlock {
  struct SeqBlock* prev;
  struct SeqBlock* next;
  MInt32 start_index; /* sequence index of the block's first element */
  MInt32 count;
  MUInt8* data;
} SeqBlock;

/* Sequence header; a creator may ask for a larger header, whose extra bytes start zeroed. */
typedef struct Seq {
  MUInt32 flags; /* 0x42990000 | the creator's low 16 bits */
  MInt32 header_size;
  void* links[4];
  MInt32 total;       /* elements */
  MInt32 elem_size;   /* bytes */
  MUInt8* block_max;  /* end of the space of the last block */
  MUInt8* ptr;        /* next free slot of the last block */
  MInt32 delta_elems; /* elements a new block is made for */
  MemStorage* storage;
  SeqBlock* free_blocks; /* emptied blocks kept for reuse */
  SeqBlock* first;       /* ring of blocks; NULL while empty */
} Seq;

/* Appends in bulk; the sequence's counts are current only after a flush. */
typedef struct SeqWriter {
  MInt32 header_size; /* 40 */
  Seq* seq;
  SeqBlock* block;
  MUInt8* ptr;
  MUInt8* block_min;
  MUInt8* block_max;
  MInt32 reserved[4];
} SeqWriter;

/* Reads element by element; passing the last element continues at the first. */
typedef struct SeqReader {
  MInt32 header_size; /* 48 */
  Seq* seq;
  SeqBlock* block;
  MUInt8* ptr;
  MUInt8* block_min;
  MUInt8* block_max;
  MInt32 delta_index; /* start index of the first block */
  MUInt8* prev_elem;  /* last element reading forward, first reading backward */
  MInt32 reserved[4];
} SeqReader;

/* A node of the partition's union-find forest. */
typedef struct PartitionNode {
  struct PartitionNode* parent;
  void* element;
  MInt32 rank;
} PartitionNode;

/* Nonzero when the elements at a and b belong to one class. */
typedef MInt32 (*SeqIsEqual)(const void* a, const void* b, void* userdata);

#if UINTPTR_MAX == 0xFFFFFFFFu /* layouts of the 32-bit target */
PORTRIX_ASSERT_SIZE(ImageHeader, 28);
PORTRIX_ASSERT_SIZE(MatHeader, 24);
PORTRIX_ASSERT_SIZE(MemManager, 20);
PORTRIX_ASSERT_SIZE(MemStorage, 24);
PORTRIX_ASSERT_SIZE(MemStoragePos, 8);
PORTRIX_ASSERT_SIZE(SeqBlock, 20);
PORTRIX_ASSERT_SIZE(Seq, 56);
PORTRIX_ASSERT_SIZE(SeqWriter, 40);
PORTRIX_ASSERT_SIZE(SeqReader, 48);
PORTRIX_ASSERT_SIZE(PartitionNode, 12);
#endif

/* The operations, by stem, each row X(result, exported name, parameters, stem, arguments).
 * What they do:
 *
 * Alloc(size, memory): a 32-byte aligned block, or NULL for a size above 0x40000000 or no
 *   memory. The word below the block holds the address of the underlying MMemAlloc block.
 * Free(&p, memory): frees a block of Alloc and sets p to NULL; a NULL pointer, or one that is
 *   not 32-byte aligned (left as it is), is ignored. The recogniser's returns 0, or -1 for a
 *   misaligned pointer.
 * CreateImage(width, height, depth, channels, allocator): header and pixels (not cleared) in
 *   one piece; NULL for negative sizes, sizes that overflow, or no memory.
 * CreateImageHeader(width, height, depth, channels, data, allocator): a header over the
 *   caller's pixels.
 * ReleaseImage(&image, memory), ReleaseImageHeader(&image, memory): Free of the header piece.
 * CreateMatHeader(rows, cols, type, memory): a matrix header without data from Alloc; NULL
 *   for rows or cols below 1 or an element type of size 0.
 * InitMatHeader(mat, rows, cols, type, data, step): sets mat up; step 0 or 0x7fffffff means
 *   the minimal step; NULL when a step below the minimal step is given.
 * GetMat(image or matrix, out, &coi): a matrix as it is, an image as a view written to out;
 *   NULL for anything else, for missing data or for a depth without a matrix type.
 * GetSize(image or matrix): {width, height}; {0, 0} for anything else.
 * CreateMemManager(capacity, memory), AllocMem(size, manager), RewindMemManager(manager)
 *   (hands the arena out again), DestroyMemManager(&manager).
 * Sqrt64(x): floor of the square root of x.
 * CreateMemStorage(block size, memory): block size <= 0 gives 8064, others are rounded up
 *   to a multiple of 8. CreateChildMemStorage(parent, memory), ReleaseMemStorage(&s,
 *   memory), ClearMemStorage(s, memory) (a root rewinds, a child gives its blocks back).
 * SaveMemStoragePos(s, &pos), RestoreMemStoragePos(s, &pos): give up what was carved since.
 * MemStorageAlloc(s, size, memory): an 8-byte aligned piece; NULL for a size above what a
 *   block holds or no memory.
 * CreateSeq(flags, header size >= 56, element size 1 to 1024, s, memory).
 * SetSeqBlockSize(seq, elements per new block, 0 for about 1 KB).
 * SeqPush(seq, element or NULL, memory): the new last slot, NULL when no block can be had.
 * GetSeqElem(seq, index, &block or NULL): element index; -total <= index < 2 x total wraps
 *   around once; NULL out of that range.
 * ClearSeq(seq): empties seq, keeping its blocks for the next pushes.
 * SeqPopMulti(seq, out or NULL, count, front): removes up to count elements at the back
 *   (front 0) or the front, copying them to out in sequence order.
 * StartAppendToSeq, FlushSeqWriter, CreateSeqBlock, EndWriteSeq: the writer; EndWriteSeq
 *   gives the unused end of the last block back to the storage when it was carved last.
 * StartReadSeq(seq, reader, reverse), ChangeSeqBlock(reader, direction): the reader.
 * PartitionSeq(memory, seq, storage or NULL for the sequence's own, &labels, predicate,
 *   userdata, is_set): the number of classes, and in *labels (a sequence of MInt32 carved in
 *   the storage) the class of each element, numbered 0, 1, ... by first member, or -1 for an
 *   element that takes no part (is_set nonzero and a negative first 32-bit word). Returns 0
 *   with *labels untouched for missing arguments or when memory runs out. */

#define PORTRIX_ENGINE_BASE_COMMON(X, P)                                                         \
  X(void*, P##Alloc, (MUInt32 size, MMEM_HANDLE memory), Alloc, (size, memory))                  \
  X(MatHeader*, P##GetMat, (void* arr, MatHeader* out, MInt32* coi), GetMat, (arr, out, coi))    \
  X(MemStorage*, P##CreateMemStorage, (MInt32 block_size, MMEM_HANDLE memory), CreateMemStorage, \
    (block_size, memory))                                                                        \
  X(MemStorage*, P##CreateChildMemStorage, (MemStorage * parent, MMEM_HANDLE memory),            \
    CreateChildMemStorage, (parent, memory))                                                     \
  X(void, P##ReleaseMemStorage, (MemStorage * *storage, MMEM_HANDLE memory), ReleaseMemStorage,  \
    (storage, memory))                                                                           \
  X(Seq*, P##CreateSeq,                                                                          \
    (MInt32 flags, MInt32 header_size, MInt32 elem_size, MemStorage * storage,                   \
     MMEM_HANDLE memory),                                                                        \
    CreateSeq, (flags, header_size, elem_size, storage, memory))                                 \
  X(MUInt8*, P##SeqPush, (Seq * seq, const void* element, MMEM_HANDLE memory), SeqPush,          \
    (seq, element, memory))                                                                      \
  X(MUInt8*, P##GetSeqElem, (Seq * seq, MInt32 index, SeqBlock * *block), GetSeqElem,            \
    (seq, index, block))                                                                         \
  X(void, P##ClearSeq, (Seq * seq), ClearSeq, (seq))

/* Free without a result, in every copy but the recogniser's. */
#define PORTRIX_ENGINE_BASE_FREE(X, P) \
  X(void, P##Free, (void** block, MMEM_HANDLE memory), Free, (block, memory))

/* The copies whose images come from a memory handle (recogniser and eye locator). */
#define PORTRIX_ENGINE_BASE_HANDLE_IMAGES(X, P)                                                    \
  X(ImageHeader*, P##CreateImage,                                                                  \
    (MInt32 width, MInt32 height, MInt32 depth, MInt32 channels, MMEM_HANDLE memory), CreateImage, \
    (width, height, depth, channels, memory))                                                      \
  X(ImageHeader*, P##CreateImageHeader,                                                            \
    (MInt32 width, MInt32 height, MInt32 depth, MInt32 channels, MUInt8 * data,                    \
     MMEM_HANDLE memory),                                                                          \
    CreateImageHeader, (width, height, depth, channels, data, memory))                             \
  X(MatHeader*, P##CreateMatHeader, (MInt32 rows, MInt32 cols, MInt32 type, MMEM_HANDLE memory),   \
    CreateMatHeader, (rows, cols, type, memory))                                                   \
  X(MatHeader*, P##InitMatHeader,                                                                  \
    (MatHeader * mat, MInt32 rows, MInt32 cols, MInt32 type, void* data, MInt32 step),             \
    InitMatHeader, (mat, rows, cols, type, data, step))                                            \
  X(ImageSize, P##GetSize, (void* arr), GetSize, (arr))                                            \
  X(void, P##ClearMemStorage, (MemStorage * storage, MMEM_HANDLE memory), ClearMemStorage,         \
    (storage, memory))                                                                             \
  X(void, P##SaveMemStoragePos, (MemStorage * storage, MemStoragePos * pos), SaveMemStoragePos,    \
    (storage, pos))                                                                                \
  X(void, P##RestoreMemStoragePos, (MemStorage * storage, MemStoragePos * pos),                    \
    RestoreMemStoragePos, (storage, pos))                                                          \
  X(void, P##SetSeqBlockSize, (Seq * seq, MInt32 delta), SetSeqBlockSize, (seq, delta))

/* Image release without a result (eye locator copies). */
#define PORTRIX_ENGINE_BASE_RELEASE_IMAGES(X, P)                                                 \
  X(void, P##ReleaseImage, (ImageHeader * *image, MMEM_HANDLE memory), ReleaseImage,             \
    (image, memory))                                                                             \
  X(void, P##ReleaseImageHeader, (ImageHeader * *image, MMEM_HANDLE memory), ReleaseImageHeader, \
    (image, memory))

/* The copies whose images live in a MemManager (detector and glasses detector). */
#define PORTRIX_ENGINE_BASE_MANAGER_IMAGES(X, P)                                               \
  X(ImageHeader*, P##CreateImage,                                                              \
    (MInt32 width, MInt32 height, MInt32 depth, MInt32 channels, MemManager * manager),        \
    CreateImage, (width, height, depth, channels, manager))                                    \
  X(ImageHeader*, P##CreateImageHeader,                                                        \
    (MInt32 width, MInt32 height, MInt32 depth, MInt32 channels, MUInt8 * data,                \
     MemManager * manager),                                                                    \
    CreateImageHeader, (width, height, depth, channels, data, manager))                        \
  X(MemManager*, P##CreateMemManager, (MInt32 capacity, MMEM_HANDLE memory), CreateMemManager, \
    (capacity, memory))                                                                        \
  X(void*, P##AllocMem, (MUInt32 size, MemManager * manager), AllocMem, (size, manager))       \
  X(void, P##DestroyMemManager, (MemManager * *manager), DestroyMemManager, (manager))

#define PORTRIX_ENGINE_BASE_PARTITION_HANDLE_FIRST(X, P)                                      \
  X(MInt32, P##PartitionSeq,                                                                  \
    (MMEM_HANDLE memory, Seq * seq, MemStorage * storage, Seq * *labels, SeqIsEqual is_equal, \
     void* userdata, MInt32 is_set),                                                          \
    PartitionSeq, (memory, seq, storage, labels, is_equal, userdata, is_set))

#define PORTRIX_ENGINE_BASE_PARTITION_HANDLE_LAST(X, P)                                   \
  X(MInt32, P##PartitionSeq,                                                              \
    (Seq * seq, MemStorage * storage, Seq * *labels, SeqIsEqual is_equal, void* userdata, \
     MInt32 is_set, MMEM_HANDLE memory),                                                  \
    PartitionSeq, (memory, seq, storage, labels, is_equal, userdata, is_set))

/* What only the recogniser's copy offers, under its own names. */
#define PORTRIX_ENGINE_BASE_RECOGNISER(X)                                                          \
  X(MInt32, fr_kfFree, (void** block, MMEM_HANDLE memory), Free, (block, memory))                  \
  X(MInt32, fr_kfReleaseImage, (ImageHeader * *image, MMEM_HANDLE memory), ReleaseImage,           \
    (image, memory))                                                                               \
  X(MInt32, fr_kfReleaseImageHeader, (ImageHeader * *image, MMEM_HANDLE memory),                   \
    ReleaseImageHeader, (image, memory))                                                           \
  X(MUInt32, fr_kfSqrt64, (MUInt64 x), ExactSquareRoot, (x))                                       \
  X(void, fr_ikfInitMemStorage, (MemStorage * storage, MInt32 block_size), InitMemStorage,         \
    (storage, block_size))                                                                         \
  X(void, fr_ikfDestroyMemStorage, (MemStorage * storage, MMEM_HANDLE memory), DestroyMemStorage,  \
    (storage, memory))                                                                             \
  X(void*, fr_kfMemStorageAlloc, (MemStorage * storage, MUInt32 size, MMEM_HANDLE memory),         \
    MemStorageAlloc, (storage, size, memory))                                                      \
  X(void, fr_kfSeqPopMulti, (Seq * seq, void* elements, MInt32 count, MInt32 front), SeqPopMulti,  \
    (seq, elements, count, front))                                                                 \
  X(void, fr_kfStartAppendToSeq, (Seq * seq, SeqWriter * writer), StartAppendToSeq, (seq, writer)) \
  X(void, fr_kfFlushSeqWriter, (SeqWriter * writer), FlushSeqWriter, (writer))                     \
  X(void, fr_kfCreateSeqBlock, (SeqWriter * writer, MMEM_HANDLE memory), CreateSeqBlock,           \
    (writer, memory))                                                                              \
  X(Seq*, fr_kfEndWriteSeq, (SeqWriter * writer), EndWriteSeq, (writer))                           \
  X(void, fr_kfStartReadSeq, (Seq * seq, SeqReader * reader, MInt32 reverse), StartReadSeq,        \
    (seq, reader, reverse))                                                                        \
  X(void, fr_kfChangeSeqBlock, (SeqReader * reader, MInt32 direction), ChangeSeqBlock,             \
    (reader, direction))

/* Each copy's members. */
#define PORTRIX_ENGINE_BASE_DETECTOR(X)                                                        \
  PORTRIX_ENGINE_BASE_COMMON(X, fpkf_kf)                                                       \
  PORTRIX_ENGINE_BASE_FREE(X, fpkf_kf)                                                         \
  PORTRIX_ENGINE_BASE_MANAGER_IMAGES(X, fpkf_kf)                                               \
  PORTRIX_ENGINE_BASE_PARTITION_HANDLE_FIRST(X, fpkf_kf)                                       \
  X(void, fpkf_kfRewindMemManager, (MemManager * manager), RewindMemManager, (manager))        \
  X(void, fpkf_kfClearMemStorage, (MemStorage * storage, MMEM_HANDLE memory), ClearMemStorage, \
    (storage, memory))

#define PORTRIX_ENGINE_BASE_RECOGNISER_COPY(X)         \
  PORTRIX_ENGINE_BASE_COMMON(X, fr_kf)                 \
  PORTRIX_ENGINE_BASE_HANDLE_IMAGES(X, fr_kf)          \
  PORTRIX_ENGINE_BASE_PARTITION_HANDLE_FIRST(X, fr_kf) \
  PORTRIX_ENGINE_BASE_RECOGNISER(X)

#define PORTRIX_ENGINE_BASE_EYES_FINE(X)                            \
  PORTRIX_ENGINE_BASE_COMMON(X, EL16_3000_8_RELEASE_FR_qkf)         \
  PORTRIX_ENGINE_BASE_FREE(X, EL16_3000_8_RELEASE_FR_qkf)           \
  PORTRIX_ENGINE_BASE_HANDLE_IMAGES(X, EL16_3000_8_RELEASE_FR_qkf)  \
  PORTRIX_ENGINE_BASE_RELEASE_IMAGES(X, EL16_3000_8_RELEASE_FR_qkf) \
  PORTRIX_ENGINE_BASE_PARTITION_HANDLE_LAST(X, EL16_3000_8_RELEASE_FR_qkf)

#define PORTRIX_ENGINE_BASE_EYES_COARSE(X)           \
  PORTRIX_ENGINE_BASE_COMMON(X, EL14_ecl_kf)         \
  PORTRIX_ENGINE_BASE_FREE(X, EL14_ecl_kf)           \
  PORTRIX_ENGINE_BASE_HANDLE_IMAGES(X, EL14_ecl_kf)  \
  PORTRIX_ENGINE_BASE_RELEASE_IMAGES(X, EL14_ecl_kf) \
  PORTRIX_ENGINE_BASE_PARTITION_HANDLE_FIRST(X, EL14_ecl_kf)

#define PORTRIX_ENGINE_BASE_GLASSES(X)           \
  PORTRIX_ENGINE_BASE_COMMON(X, KVGD_kf)         \
  PORTRIX_ENGINE_BASE_FREE(X, KVGD_kf)           \
  PORTRIX_ENGINE_BASE_MANAGER_IMAGES(X, KVGD_kf) \
  PORTRIX_ENGINE_BASE_PARTITION_HANDLE_FIRST(X, KVGD_kf)

#define PORTRIX_ENGINE_BASE_ALL(X)       \
  PORTRIX_ENGINE_BASE_DETECTOR(X)        \
  PORTRIX_ENGINE_BASE_RECOGNISER_COPY(X) \
  PORTRIX_ENGINE_BASE_EYES_FINE(X)       \
  PORTRIX_ENGINE_BASE_EYES_COARSE(X)     \
  PORTRIX_ENGINE_BASE_GLASSES(X)

#define PORTRIX_ENGINE_BASE_DECLARE(result, name, params, stem, args) \
  PORTRIX_API result name params;
PORTRIX_ENGINE_BASE_ALL(PORTRIX_ENGINE_BASE_DECLARE)
#undef PORTRIX_ENGINE_BASE_DECLARE

/* The tables of each copy, alike in content:
 * PixSize[t]: bytes of a matrix element of type t (0 for depth code 7).
 * DepthToType: depth codes by ((depth & 255) >> 2) + (1 for signed depths); the operations
 *   themselves accept only depths 8, 32, 64 and the signed 8, 16, 32 and 64.
 * 8x32fSqrTab[i]: i x i. */
#define PORTRIX_ENGINE_BASE_TABLE_PREFIXES(X) \
  X(fpkf_kf) X(fr_kf) X(EL16_3000_8_RELEASE_FR_jkf) X(EL14_ecl_kf) X(KVGD_kf)

#define PORTRIX_ENGINE_BASE_DECLARE_TABLES(P)        \
  PORTRIX_API extern const MInt32 P##PixSize[32];    \
  PORTRIX_API extern const MInt8 P##DepthToType[18]; \
  PORTRIX_API extern const MUInt32 P##8x32fSqrTab [256];
PORTRIX_ENGINE_BASE_TABLE_PREFIXES(PORTRIX_ENGINE_BASE_DECLARE_TABLES)
#undef PORTRIX_ENGINE_BASE_DECLARE_TABLES

PORTRIX_END_DECLS

#endif /* PORTRIX_ENGINE_BASE_H */
