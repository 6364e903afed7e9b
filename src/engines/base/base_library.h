// The engine base library, once: every exported copy forwards here (see exports.cpp).
#pragma once

#include <cstdint>

#include "engines/base/table_sqrt.h"
#include "portrix/engine_base.h"

namespace portrix::base {

// Aligned blocks.
constexpr MUInt32 kMaxAllocSize = 0x40000000;
void* Alloc(MUInt32 size, MMEM_HANDLE memory);
MInt32 Free(void** block, MMEM_HANDLE memory);

// Images and matrices.
constexpr MInt32 kImageHeaderSize = 28;
constexpr MUInt32 kMatSignature = 0x42420000;
constexpr MUInt32 kMatContinuous = 0x200;
// Depth code of an image depth: 0 to 6, or -1 for a depth without a matrix element type.
int DepthCode(MInt32 depth);
MInt32 PixSize(MInt32 type);
ImageHeader* CreateImage(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                         MMEM_HANDLE memory);
ImageHeader* CreateImage(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                         MemManager* manager);
ImageHeader* CreateImageHeader(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                               MUInt8* data, MMEM_HANDLE memory);
ImageHeader* CreateImageHeader(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                               MUInt8* data, MemManager* manager);
MInt32 ReleaseImage(ImageHeader** image, MMEM_HANDLE memory);
MInt32 ReleaseImageHeader(ImageHeader** image, MMEM_HANDLE memory);
MatHeader* CreateMatHeader(MInt32 rows, MInt32 cols, MInt32 type, MMEM_HANDLE memory);
MatHeader* InitMatHeader(MatHeader* mat, MInt32 rows, MInt32 cols, MInt32 type, void* data,
                         MInt32 step);
MatHeader* GetMat(void* arr, MatHeader* out, MInt32* coi);
ImageSize GetSize(void* arr);
using portrix::ExactSquareRoot;

// Bump arena.
MemManager* CreateMemManager(MInt32 capacity, MMEM_HANDLE memory);
void* AllocMem(MUInt32 size, MemManager* manager);
void RewindMemManager(MemManager* manager);
void DestroyMemManager(MemManager** manager);

// Block storage.
constexpr MInt32 kDefaultBlockSize = 8064;
constexpr MUInt32 kStorageSignature = 0x42890000;
MemStorage* CreateMemStorage(MInt32 block_size, MMEM_HANDLE memory);
void InitMemStorage(MemStorage* storage, MInt32 block_size);
MemStorage* CreateChildMemStorage(MemStorage* parent, MMEM_HANDLE memory);
void ReleaseMemStorage(MemStorage** storage, MMEM_HANDLE memory);
void ClearMemStorage(MemStorage* storage, MMEM_HANDLE memory);
void DestroyMemStorage(MemStorage* storage, MMEM_HANDLE memory);
void SaveMemStoragePos(MemStorage* storage, MemStoragePos* pos);
void RestoreMemStoragePos(MemStorage* storage, MemStoragePos* pos);
void* MemStorageAlloc(MemStorage* storage, MUInt32 size, MMEM_HANDLE memory);
// Makes the next block of the list the top, taking one from the parent or the handle when
// there is none. On failure nothing changes.
bool GoNextMemBlock(MemStorage* storage, MMEM_HANDLE memory);

// Sequences.
constexpr MInt32 kMaxElemSize = 1024;
constexpr MUInt32 kSeqSignature = 0x42990000;
Seq* CreateSeq(MInt32 flags, MInt32 header_size, MInt32 elem_size, MemStorage* storage,
               MMEM_HANDLE memory);
void SetSeqBlockSize(Seq* seq, MInt32 delta);
MUInt8* SeqPush(Seq* seq, const void* element, MMEM_HANDLE memory);
MUInt8* GetSeqElem(Seq* seq, MInt32 index, SeqBlock** block);
void ClearSeq(Seq* seq);
void SeqPopMulti(Seq* seq, void* elements, MInt32 count, MInt32 front);

void StartAppendToSeq(Seq* seq, SeqWriter* writer);
void FlushSeqWriter(SeqWriter* writer);
void CreateSeqBlock(SeqWriter* writer, MMEM_HANDLE memory);
Seq* EndWriteSeq(SeqWriter* writer);
// Appends one element through the writer; false, with nothing written, when the sequence
// cannot grow.
bool WriteSeqElem(SeqWriter* writer, const void* element, MMEM_HANDLE memory);

void StartReadSeq(Seq* seq, SeqReader* reader, MInt32 reverse);
void ChangeSeqBlock(SeqReader* reader, MInt32 direction);
// Moves the reader to the next element, continuing at the first after the last.
void NextSeqElem(SeqReader* reader);

MInt32 PartitionSeq(MMEM_HANDLE memory, Seq* seq, MemStorage* storage, Seq** labels,
                    SeqIsEqual is_equal, void* userdata, MInt32 is_set);

}  // namespace portrix::base
