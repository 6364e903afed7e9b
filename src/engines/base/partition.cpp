// Equivalence classes of a sequence's elements, by union-find over every ordered pair.
#include <cstring>

#include "engines/base/base_library.h"

namespace portrix::base {
namespace {

constexpr MInt32 kSeqHeader = sizeof(Seq);

PartitionNode* Root(PartitionNode* node) {
  while (node->parent) node = node->parent;
  return node;
}

// Points every node on the path from node to root straight at root.
void Compress(PartitionNode* node, PartitionNode* root) {
  while (node->parent) {
    PartitionNode* next = node->parent;
    node->parent = root;
    node = next;
  }
}

// Whether an element takes part: with is_set, only when its first 32-bit word is not
// negative (elements shorter than a word always take part).
bool TakesPart(const MUInt8* element, MInt32 elem_size, MInt32 is_set) {
  if (!is_set || elem_size < MInt32(sizeof(MInt32))) return true;
  MInt32 word;
  std::memcpy(&word, element, sizeof(word));
  return word >= 0;
}

// The node sequence: one node per element, in order. False when memory runs out.
bool MakeNodes(Seq* seq, Seq* nodes, MInt32 is_set, MMEM_HANDLE memory) {
  SeqWriter writer;
  StartAppendToSeq(nodes, &writer);
  SeqReader reader;
  StartReadSeq(seq, &reader, 0);
  for (MInt32 i = 0; i < seq->total; ++i) {
    const PartitionNode node = {
        nullptr, TakesPart(reader.ptr, seq->elem_size, is_set) ? reader.ptr : nullptr, 0};
    if (!WriteSeqElem(&writer, &node, memory)) return false;
    NextSeqElem(&reader);
  }
  EndWriteSeq(&writer);
  return true;
}

void Unite(Seq* nodes, SeqIsEqual is_equal, void* userdata) {
  const MInt32 count = nodes->total;
  SeqReader outer;
  StartReadSeq(nodes, &outer, 0);
  for (MInt32 i = 0; i < count; ++i, NextSeqElem(&outer)) {
    auto* node = reinterpret_cast<PartitionNode*>(outer.ptr);
    if (!node->element) continue;
    PartitionNode* root = Root(node);
    SeqReader inner;
    StartReadSeq(nodes, &inner, 0);
    for (MInt32 j = 0; j < count; ++j, NextSeqElem(&inner)) {
      auto* other = reinterpret_cast<PartitionNode*>(inner.ptr);
      if (!other->element || other == node || !is_equal(node->element, other->element, userdata)) {
        continue;
      }
      PartitionNode* other_root = Root(other);
      if (other_root != root) {
        if (root->rank > other_root->rank) {
          other_root->parent = root;
        } else {
          root->parent = other_root;
          if (root->rank == other_root->rank) other_root->rank += 1;
          root = other_root;
        }
      }
      Compress(other, root);
      Compress(node, root);
    }
  }
}

// Labels the nodes in order; a root's rank becomes the complement of its class number.
bool Label(Seq* nodes, Seq* labels, MInt32* classes, MMEM_HANDLE memory) {
  SeqWriter writer;
  StartAppendToSeq(labels, &writer);
  SeqReader reader;
  StartReadSeq(nodes, &reader, 0);
  MInt32 next_class = 0;
  for (MInt32 i = 0; i < nodes->total; ++i, NextSeqElem(&reader)) {
    auto* node = reinterpret_cast<PartitionNode*>(reader.ptr);
    MInt32 label = -1;
    if (node->element) {
      PartitionNode* root = Root(node);
      if (root->rank >= 0) root->rank = ~next_class++;
      label = ~root->rank;
    }
    if (!WriteSeqElem(&writer, &label, memory)) return false;
  }
  EndWriteSeq(&writer);
  *classes = next_class;
  return true;
}

}  // namespace

MInt32 PartitionSeq(MMEM_HANDLE memory, Seq* seq, MemStorage* storage, Seq** labels,
                    SeqIsEqual is_equal, void* userdata, MInt32 is_set) {
  if (!seq || !labels || !is_equal) return 0;
  if (!storage) storage = seq->storage;
  if (!storage) return 0;
  MemStorage* scratch = CreateChildMemStorage(storage, memory);
  if (!scratch) return 0;
  MInt32 classes = 0;
  Seq* nodes = CreateSeq(0, kSeqHeader, sizeof(PartitionNode), scratch, memory);
  bool done = nodes && MakeNodes(seq, nodes, is_set, memory);
  if (done) {
    Unite(nodes, is_equal, userdata);
    Seq* result = CreateSeq(0, kSeqHeader, sizeof(MInt32), storage, memory);
    done = result && Label(nodes, result, &classes, memory);
    if (done) *labels = result;
  }
  ReleaseMemStorage(&scratch, memory);
  return done ? classes : 0;
}

}  // namespace portrix::base
