// The adaptive Huffman coder of MPQ archives (compression type 0x01).
//
// Format notes
//
// - A stream starts with one byte, the weight table number (0-8). The table gives the starting
//   weight of each byte value; values of weight 0 are not in the tree until they are first used.
//   Two more leaves are always present with weight 1: the end mark (symbol 0x100) and the escape
//   (symbol 0x101) that announces a byte not yet in the tree.
// - Codes are written bit by bit from the root down to the leaf; 0 takes the node's lower-weight
//   child, 1 its higher-weight child. Bits fill each byte from its lowest bit up.
// - An escape is followed by the new byte itself, 8 bits, lowest first. That byte then gets a
//   leaf of its own: the last (lightest) leaf of the list splits into a copy of itself and the new
//   leaf, and the new leaf's weight is raised twice.
// - With table 0 every coded byte also raises its leaf's weight by one afterwards, so the tree
//   follows the data; with the other tables only new bytes change the tree.
// - The stream ends with the end mark, then zero bits up to the next byte boundary.
//
// The tree is kept the way the game's decoder keeps it, and both sides must change it in exactly
// the same way, so the details below are the format, not a choice:
// - Every node (leaves and inner nodes) sits in one list ordered by weight, heaviest first; the
//   first node is the root. Two children of one inner node are neighbours in the list, the
//   higher-weight child right before the lower one, and the inner node remembers only the lower.
// - Building from a table: byte values are taken in order 0-255; each new leaf goes to the front
//   of the list when its weight is at least the largest weight seen so far, else right after the
//   last node whose weight is at least its own. The end mark and the escape are appended. Then,
//   from the back of the list forwards, each pair (lower = the current node, higher = the one
//   before it) gets a parent of the summed weight, placed by the same rule; the walk continues
//   with the node before the pair, until fewer than two nodes are left to pair.
// - Raising a weight walks from the leaf to the root; each node's weight grows by one, and when
//   a node before it in the list now has a lower weight, the node swaps places (and parents)
//   with the first such node, so the list stays ordered.

#include "mpq/huffman.h"

#include <array>

namespace mpq {
namespace {

// Starting weights of the nine tables, as runs: the first byte value of a run, the number of
// weights in it, the weights. A run of length 0 ends the table; values not named weigh 0.
// Table 0, general data: only 0x00 and 0xFF start in the tree; every other byte enters on first use.
constexpr std::uint8_t kWeightRuns0[] = {
    0x00, 1,
    0x0A,
    0xFF, 1,
    0x02,
    0x00, 0,
};

// Table 1, binary data.
constexpr std::uint8_t kWeightRuns1[] = {
    0x00, 128,
    0x54, 0x16, 0x16, 0x0D, 0x0C, 0x08, 0x06, 0x05, 0x06, 0x05, 0x06, 0x03, 0x04, 0x04, 0x03, 0x05,
    0x0E, 0x0B, 0x14, 0x13, 0x13, 0x09, 0x0B, 0x06, 0x05, 0x04, 0x03, 0x02, 0x03, 0x02, 0x02, 0x02,
    0x0D, 0x07, 0x09, 0x06, 0x06, 0x04, 0x03, 0x02, 0x04, 0x03, 0x03, 0x03, 0x03, 0x03, 0x02, 0x02,
    0x09, 0x06, 0x04, 0x04, 0x04, 0x04, 0x03, 0x02, 0x03, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x04,
    0x08, 0x03, 0x04, 0x07, 0x09, 0x05, 0x03, 0x03, 0x03, 0x03, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02,
    0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02,
    0x06, 0x0A, 0x08, 0x08, 0x06, 0x07, 0x04, 0x03, 0x04, 0x04, 0x02, 0x02, 0x04, 0x02, 0x03, 0x03,
    0x04, 0x03, 0x07, 0x07, 0x09, 0x06, 0x04, 0x03, 0x03, 0x02, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x80, 128,
    0x0A, 0x02, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x02, 0x02, 0x02, 0x06, 0x03, 0x05, 0x02, 0x03,
    0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x01, 0x01,
    0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04, 0x04, 0x04, 0x07, 0x09, 0x08, 0x0C, 0x02,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x03,
    0x04, 0x01, 0x02, 0x04, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01,
    0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x01, 0x01, 0x02, 0x02, 0x02, 0x06, 0x4B,
    0x00, 0,
};

// Table 2, text: control characters, printable ASCII.
constexpr std::uint8_t kWeightRuns2[] = {
    0x09, 5,
    0x03, 0x27, 0x00, 0x00, 0x23,
    0x20, 95,
    0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x01, 0x01, 0x06, 0x0E, 0x10, 0x04,
    0x06, 0x08, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02, 0x02, 0x03, 0x03, 0x01, 0x01, 0x02, 0x01, 0x01,
    0x01, 0x04, 0x02, 0x04, 0x02, 0x02, 0x02, 0x01, 0x01, 0x04, 0x01, 0x01, 0x02, 0x03, 0x03, 0x02,
    0x03, 0x01, 0x03, 0x06, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x01, 0x01,
    0x01, 0x29, 0x07, 0x16, 0x12, 0x40, 0x0A, 0x0A, 0x11, 0x25, 0x01, 0x03, 0x17, 0x10, 0x26, 0x2A,
    0x10, 0x01, 0x23, 0x23, 0x2F, 0x10, 0x06, 0x07, 0x02, 0x09, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x00, 0,
};

// Table 3, executable code.
constexpr std::uint8_t kWeightRuns3[] = {
    0x00, 128,
    0xFF, 0x0B, 0x07, 0x05, 0x0B, 0x02, 0x02, 0x02, 0x06, 0x02, 0x02, 0x01, 0x04, 0x02, 0x01, 0x03,
    0x09, 0x01, 0x01, 0x01, 0x03, 0x04, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01,
    0x05, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01,
    0x0A, 0x04, 0x02, 0x01, 0x06, 0x03, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01,
    0x05, 0x02, 0x03, 0x04, 0x03, 0x03, 0x03, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x03, 0x03,
    0x01, 0x03, 0x01, 0x01, 0x02, 0x05, 0x01, 0x01, 0x04, 0x03, 0x05, 0x01, 0x03, 0x01, 0x03, 0x03,
    0x02, 0x01, 0x04, 0x03, 0x0A, 0x06, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x80, 128,
    0x02, 0x02, 0x01, 0x0A, 0x02, 0x05, 0x01, 0x01, 0x02, 0x07, 0x02, 0x17, 0x01, 0x05, 0x01, 0x01,
    0x0E, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x06, 0x02, 0x01, 0x04, 0x05, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x07, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x11,
    0x00, 0,
};

// Table 4, small values 0x00-0x0F.
constexpr std::uint8_t kWeightRuns4[] = {
    0x00, 16,
    0xFF, 0xFB, 0x98, 0x9A, 0x84, 0x85, 0x63, 0x64, 0x3E, 0x3E, 0x22, 0x22, 0x13, 0x13, 0x18, 0x17,
    0x00, 0,
};

// Table 5, values 0x00-0x3F.
constexpr std::uint8_t kWeightRuns5[] = {
    0x00, 64,
    0xFF, 0xF1, 0x9D, 0x9E, 0x9A, 0x9B, 0x9A, 0x97, 0x93, 0x93, 0x8C, 0x8E, 0x86, 0x88, 0x80, 0x82,
    0x7C, 0x7C, 0x72, 0x73, 0x69, 0x6B, 0x5F, 0x60, 0x55, 0x56, 0x4A, 0x4B, 0x40, 0x41, 0x37, 0x37,
    0x2F, 0x2F, 0x27, 0x27, 0x21, 0x21, 0x1B, 0x1C, 0x17, 0x17, 0x13, 0x13, 0x10, 0x10, 0x0D, 0x0D,
    0x0B, 0x0B, 0x09, 0x09, 0x08, 0x08, 0x07, 0x07, 0x06, 0x05, 0x05, 0x04, 0x04, 0x04, 0x19, 0x18,
    0x00, 0,
};

// Table 6, 4-bit ADPCM codes: magnitudes 0-7, with the sign bit 0x40, and the markers 0x80 and 0x81.
constexpr std::uint8_t kWeightRuns6[] = {
    0x00, 8,
    0xC3, 0xCB, 0xF5, 0x41, 0xFF, 0x7B, 0xF7, 0x21,
    0x40, 8,
    0xBF, 0xCC, 0xF2, 0x40, 0xFD, 0x7C, 0xF7, 0x22,
    0x80, 2,
    0x7A, 0x46,
    0x00, 0,
};

// Table 7, 5-bit ADPCM codes: magnitudes 0-15, with the sign bit 0x40, and the markers 0x80 and 0x81.
constexpr std::uint8_t kWeightRuns7[] = {
    0x00, 16,
    0xC3, 0xD9, 0xEF, 0x3D, 0xF9, 0x7C, 0xE9, 0x1E, 0xFD, 0xAB, 0xF1, 0x2C, 0xFC, 0x5B, 0xFE, 0x17,
    0x40, 16,
    0xBD, 0xD9, 0xEC, 0x3D, 0xF5, 0x7D, 0xE8, 0x1D, 0xFB, 0xAE, 0xF0, 0x2C, 0xFB, 0x5C, 0xFF, 0x18,
    0x80, 2,
    0x70, 0x6C,
    0x00, 0,
};

// Table 8, 6-bit ADPCM codes: magnitudes 0-31, with the sign bit 0x40, and the markers 0x80 and 0x81.
constexpr std::uint8_t kWeightRuns8[] = {
    0x00, 32,
    0xBA, 0xC5, 0xDA, 0x33, 0xE3, 0x6D, 0xD8, 0x18, 0xE5, 0x94, 0xDA, 0x23, 0xDF, 0x4A, 0xD1, 0x10,
    0xEE, 0xAF, 0xE4, 0x2C, 0xEA, 0x5A, 0xDE, 0x15, 0xF4, 0x87, 0xE9, 0x21, 0xF6, 0x43, 0xFC, 0x12,
    0x40, 32,
    0xB0, 0xC7, 0xD8, 0x33, 0xE3, 0x6B, 0xD6, 0x18, 0xE7, 0x95, 0xD8, 0x23, 0xDB, 0x49, 0xD0, 0x11,
    0xE9, 0xB2, 0xE2, 0x2B, 0xE8, 0x5C, 0xDD, 0x15, 0xF1, 0x87, 0xE7, 0x20, 0xF7, 0x44, 0xFF, 0x13,
    0x80, 2,
    0x5F, 0x9E,
    0x00, 0,
};

constexpr const std::uint8_t* kWeightRuns[] = {kWeightRuns0, kWeightRuns1, kWeightRuns2,
                                               kWeightRuns3, kWeightRuns4, kWeightRuns5,
                                               kWeightRuns6, kWeightRuns7, kWeightRuns8};
constexpr int kTableCount = 9;

constexpr int kEndMark = 0x100;
constexpr int kEscape = 0x101;
constexpr int kSymbolCount = 0x102;

// 258 leaves and 257 inner nodes at most, plus the list head in slot 0.
constexpr int kMaxNodes = 2 * kSymbolCount - 1;
constexpr std::uint16_t kNone = 0;  // slot 0 is the list head, never a parent, child or leaf

struct Node {
  std::uint16_t next = kNone;  // neighbours in the weight-ordered list (the head closes the ring)
  std::uint16_t prev = kNone;
  std::uint16_t parent = kNone;
  std::uint16_t lower = kNone;  // lower-weight child; the higher-weight child is list-before it
  std::uint16_t symbol = 0;     // byte value, end mark or escape (inner nodes: 0)
  std::uint32_t weight = 0;
};

// The coding tree shared by the encoder and the decoder. Every change that could break the
// tree's shape reports failure instead, so a hostile stream can only end decoding early.
class Tree {
public:
  // Builds the starting tree of weight table `table` (0-8).
  void build(int table) {
    nodes_[kHead] = Node{};
    used_ = 1;
    leaf_.fill(kNone);
    std::array<std::uint8_t, 256> weights{};
    for (const std::uint8_t* run = kWeightRuns[table]; run[1] != 0; run += 2 + run[1]) {
      for (int i = 0; i < run[1]; ++i) weights[run[0] + i] = run[2 + i];
    }
    std::uint32_t maxWeight = 0;
    for (int value = 0; value < 256; ++value) {
      if (weights[value] == 0) continue;
      const std::uint16_t leaf = newNode(static_cast<std::uint16_t>(value), weights[value], kHead);
      leaf_[value] = leaf;
      placeByWeight(leaf, maxWeight);
    }
    leaf_[kEndMark] = newNode(kEndMark, 1, last());
    leaf_[kEscape] = newNode(kEscape, 1, last());

    std::uint16_t lower = last();
    while (lower != kHead) {
      const std::uint16_t higher = nodes_[lower].prev;
      if (higher == kHead) break;
      const std::uint16_t parent = newNode(0, nodes_[higher].weight + nodes_[lower].weight, kHead);
      nodes_[lower].parent = parent;
      nodes_[higher].parent = parent;
      nodes_[parent].lower = lower;
      placeByWeight(parent, maxWeight);
      lower = nodes_[higher].prev;
    }
  }

  std::uint16_t root() const { return nodes_[kHead].next; }
  std::uint16_t leafOf(int symbol) const { return leaf_[symbol]; }
  const Node& node(std::uint16_t index) const { return nodes_[index]; }

  // Gives byte `value`, which has no leaf yet, a leaf: the last node of the list becomes an inner
  // node over a copy of itself and the new leaf, then the new leaf's weight is raised once.
  bool addLeaf(std::uint8_t value) {
    const std::uint16_t split = last();
    if (split == kHead || nodes_[split].lower != kNone || used_ + 2 > kMaxNodes + 1) return false;
    const std::uint16_t copy = newNode(nodes_[split].symbol, nodes_[split].weight, last());
    nodes_[copy].parent = split;
    leaf_[nodes_[split].symbol] = copy;
    const std::uint16_t added = newNode(value, 0, last());
    nodes_[added].parent = split;
    nodes_[split].lower = added;
    leaf_[value] = added;
    return raise(added);
  }

  // Adds one to the weight of `node` and of each node above it, keeping the list ordered: a node
  // that outweighs the nodes before it trades places (and parents) with the first of them.
  bool raise(std::uint16_t node) {
    for (; node != kNone; node = nodes_[node].parent) {
      const std::uint32_t weight = ++nodes_[node].weight;
      std::uint16_t heavier = nodes_[node].prev;
      while (heavier != kHead && nodes_[heavier].weight < weight) heavier = nodes_[heavier].prev;
      const std::uint16_t other = nodes_[heavier].next;
      if (other == node) continue;

      const std::uint16_t nodeParent = nodes_[node].parent;
      const std::uint16_t otherParent = nodes_[other].parent;
      // Only the root has no parent, and the root is never outweighed by a node below it.
      if (nodeParent == kNone || otherParent == kNone) return false;

      // Trade list places: `other` moves to just after `node`, then `node` to where `other` was.
      unlink(other);
      linkAfter(node, other);
      unlink(node);
      linkAfter(heavier, node);

      // The list places decide which child is which, so each parent's lower-child link follows
      // the node now standing at the place it pointed to.
      const bool otherWasLower = nodes_[otherParent].lower == other;
      if (nodes_[nodeParent].lower == node) nodes_[nodeParent].lower = other;
      if (otherWasLower) nodes_[otherParent].lower = node;
      nodes_[node].parent = otherParent;
      nodes_[other].parent = nodeParent;
    }
    return true;
  }

private:
  static constexpr std::uint16_t kHead = 0;

  std::uint16_t last() const { return nodes_[kHead].prev; }

  std::uint16_t newNode(std::uint16_t symbol, std::uint32_t weight, std::uint16_t after) {
    const auto index = static_cast<std::uint16_t>(used_++);
    nodes_[index] = Node{};
    nodes_[index].symbol = symbol;
    nodes_[index].weight = weight;
    linkAfter(after, index);
    return index;
  }

  // Moves a node that was just put at the front to its place by weight; `maxWeight` is the
  // largest weight placed so far. A node at least that heavy stays in front.
  void placeByWeight(std::uint16_t node, std::uint32_t& maxWeight) {
    const std::uint32_t weight = nodes_[node].weight;
    if (weight >= maxWeight) {
      maxWeight = weight;
      return;
    }
    std::uint16_t at = last();
    while (at != kHead && nodes_[at].weight < weight) at = nodes_[at].prev;
    unlink(node);
    linkAfter(at, node);
  }

  void unlink(std::uint16_t node) {
    nodes_[nodes_[node].prev].next = nodes_[node].next;
    nodes_[nodes_[node].next].prev = nodes_[node].prev;
  }

  void linkAfter(std::uint16_t at, std::uint16_t node) {
    nodes_[node].prev = at;
    nodes_[node].next = nodes_[at].next;
    nodes_[nodes_[at].next].prev = node;
    nodes_[at].next = node;
  }

  std::array<Node, kMaxNodes + 1> nodes_{};
  std::array<std::uint16_t, kSymbolCount> leaf_{};
  int used_ = 1;
};

// Bits are packed into bytes from the lowest bit up.
class BitWriter {
public:
  void put(unsigned bit) {
    if (count_ == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << count_));
    count_ = (count_ + 1) & 7;
  }
  void putByte(unsigned value) {
    for (int i = 0; i < 8; ++i) put((value >> i) & 1u);
  }
  std::size_t bitLength() const { return out_.size() * 8 - (count_ == 0 ? 0 : 8 - count_); }
  std::vector<std::uint8_t> take() { return std::move(out_); }
  std::vector<std::uint8_t>& bytes() { return out_; }

private:
  std::vector<std::uint8_t> out_;
  int count_ = 0;  // bits used in the last byte (0: it is full, or there is none)
};

class BitReader {
public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}
  // The next bit, or -1 past the end of the input.
  int get() {
    if (position_ >= in_.size() * 8) return -1;
    const int bit = (in_[position_ / 8] >> (position_ % 8)) & 1;
    ++position_;
    return bit;
  }
  // The next 8 bits as a byte, or -1 when fewer are left.
  int getByte() {
    if (position_ + 8 > in_.size() * 8) return -1;
    int value = 0;
    for (int i = 0; i < 8; ++i) value |= get() << i;
    return value;
  }

private:
  std::span<const std::uint8_t> in_;
  std::size_t position_ = 0;
};

// Writes the code of `symbol`: the path from the root, found by climbing from its leaf.
void putCode(BitWriter& out, const Tree& tree, int symbol) {
  std::array<std::uint8_t, kMaxNodes> path;  // deeper than the node count is impossible
  std::size_t depth = 0;
  for (std::uint16_t node = tree.leafOf(symbol); tree.node(node).parent != kNone;) {
    const std::uint16_t parent = tree.node(node).parent;
    path[depth++] = tree.node(parent).lower == node ? 0 : 1;
    node = parent;
  }
  while (depth > 0) out.put(path[--depth]);
}

// Reads one code; returns its symbol, or -1 when the input ends inside it.
int getCode(BitReader& in, const Tree& tree) {
  std::uint16_t node = tree.root();
  if (node == kNone) return -1;
  while (tree.node(node).lower != kNone) {
    const int bit = in.get();
    if (bit < 0) return -1;
    const std::uint16_t lower = tree.node(node).lower;
    node = bit ? tree.node(lower).prev : lower;
  }
  return tree.node(node).symbol;
}

// The game's decoder refuses to start a code when its input is used up and fewer than 7 bits
// are left over, even when the code is shorter. Streams are therefore written so that at least
// 7 bits follow the start of the end mark (and so of every code before it).
constexpr std::size_t kDecoderLookahead = 7;

}  // namespace

std::vector<std::uint8_t> huffmanCompress(std::span<const std::uint8_t> input, int weightTable) {
  if (weightTable < 0 || weightTable >= kTableCount) weightTable = 0;
  const bool adaptive = weightTable == 0;
  Tree tree;
  tree.build(weightTable);

  BitWriter out;
  out.putByte(static_cast<unsigned>(weightTable));
  for (const std::uint8_t value : input) {
    if (tree.leafOf(value) == kNone) {
      putCode(out, tree, kEscape);
      out.putByte(value);
      // Cannot fail: the escape is only used for a byte without a leaf, at most 256 times.
      tree.addLeaf(value);
      tree.raise(tree.leafOf(value));
      continue;
    }
    putCode(out, tree, value);
    if (adaptive) tree.raise(tree.leafOf(value));
  }
  const std::size_t endMarkStart = out.bitLength();
  putCode(out, tree, kEndMark);
  std::vector<std::uint8_t> bytes = out.take();
  if (bytes.size() * 8 - endMarkStart < kDecoderLookahead) bytes.push_back(0);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> huffmanDecompress(std::span<const std::uint8_t> input,
                                                            std::size_t maxOutput) {
  if (input.empty() || input[0] >= kTableCount) return std::nullopt;
  const int weightTable = input[0];
  const bool adaptive = weightTable == 0;
  Tree tree;
  tree.build(weightTable);

  BitReader in(input.subspan(1));
  std::vector<std::uint8_t> out;
  // Like the game, stop as soon as the caller's output is full: a full sector needs no end mark.
  while (out.size() < maxOutput) {
    int symbol = getCode(in, tree);
    if (symbol < 0) return std::nullopt;  // the input ended inside a code
    if (symbol == kEndMark) return out;
    if (symbol == kEscape) {
      symbol = in.getByte();
      // A byte that is already in the tree cannot follow an escape; the game's decoder would
      // grow the tree past its fixed size.
      if (symbol < 0 || tree.leafOf(symbol) != kNone) return std::nullopt;
      if (!tree.addLeaf(static_cast<std::uint8_t>(symbol)) || !tree.raise(tree.leafOf(symbol))) {
        return std::nullopt;
      }
    } else if (adaptive && !tree.raise(tree.leafOf(symbol))) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(symbol));
  }
  return out;
}

}  // namespace mpq
