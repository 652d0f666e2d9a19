// The index of a large object's keys while the reader reads it: a balanced search tree (AVL)
// over the members' positions, ordered by key bytes, so that finding a repeated key takes
// O(log n) comparisons whatever the keys are. No hashing: the cost of a text cannot be driven up
// by keys chosen to collide, and it stays a deterministic function of the text.
#pragma once

#include <cassert>
#include <cstdint>

#include "platform/heap_vector.h"
#include "platform/json_value.h"

namespace drovane::platform {

class JsonKeyIndex {
 public:
  // What find_or_add answers when the key was not there and has been added.
  static constexpr uint64_t kAdded = UINT64_MAX;

  bool empty() const { return nodes_.empty(); }
  uint64_t size() const { return nodes_.size(); }

  // `members` holds the object's `count` members so far, all of them in the index. Answers the
  // position of the member whose key equals `key`, or adds position `count` for a member with
  // that key (which the caller appends next) and answers kAdded. A failed allocation leaves the
  // index as it was.
  uint64_t find_or_add(const JsonMember *members, uint64_t count, const JsonBytes &key) {
    assert(count == nodes_.size());
    uint64_t path[kMaxHeight];
    uint8_t side[kMaxHeight];
    uint64_t depth = 0;
    for (uint64_t at = root_; at != kNone;) {
      const JsonBytes &probe = members[at].key;
      int order = compare_json_bytes(key.data(), key.size(), probe.data(), probe.size());
      if (order == 0) return at;
      assert(depth < kMaxHeight);
      path[depth] = at;
      side[depth] = order > 0 ? 1 : 0;
      ++depth;
      at = nodes_[at].child[side[depth - 1]];
    }
    nodes_.push_back(Node{{kNone, kNone}, 1});
    link(path, side, depth, count);
    // Back up the path: each subtree regains balance with at most one (double) rotation, and
    // once a subtree's height is unchanged nothing above it changes.
    while (depth > 0) {
      --depth;
      uint64_t node = path[depth];
      uint64_t height_before = nodes_[node].height;
      uint64_t balanced = rebalance(node);
      link(path, side, depth, balanced);
      if (nodes_[balanced].height == height_before) break;
    }
    return kAdded;
  }

  // Calls visit(position) for every position, in ascending order of the keys.
  template <class Visit>
  void visit_in_order(Visit &&visit) const {
    uint64_t pending[kMaxHeight];
    uint64_t depth = 0;
    uint64_t at = root_;
    while (at != kNone || depth > 0) {
      while (at != kNone) {
        assert(depth < kMaxHeight);
        pending[depth++] = at;
        at = nodes_[at].child[0];
      }
      at = pending[--depth];
      visit(at);
      at = nodes_[at].child[1];
    }
  }

  void release() {
    nodes_.release();
    root_ = kNone;
  }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  // An AVL tree of height h holds at least Fibonacci(h + 2) - 1 nodes, which passes 2^64 before
  // h reaches 92: no tree that fits in memory is taller.
  static constexpr uint64_t kMaxHeight = 92;

  struct Node {
    uint64_t child[2];  // positions of the smaller and the larger subtree's roots, or kNone
    uint64_t height;    // of the subtree rooted here; a leaf has height 1
  };

  uint64_t height(uint64_t node) const { return node == kNone ? 0 : nodes_[node].height; }

  void update_height(uint64_t node) {
    uint64_t a = height(nodes_[node].child[0]);
    uint64_t b = height(nodes_[node].child[1]);
    nodes_[node].height = 1 + (a > b ? a : b);
  }

  // Makes `node` the child on the recorded side of path[depth - 1], or the root at depth 0.
  void link(const uint64_t *path, const uint8_t *side, uint64_t depth, uint64_t node) {
    if (depth == 0)
      root_ = node;
    else
      nodes_[path[depth - 1]].child[side[depth - 1]] = node;
  }

  // Lifts the child of `node` on side `up` into its place; answers the subtree's new root.
  uint64_t rotate(uint64_t node, int up) {
    uint64_t lifted = nodes_[node].child[up];
    nodes_[node].child[up] = nodes_[lifted].child[1 - up];
    nodes_[lifted].child[1 - up] = node;
    update_height(node);
    update_height(lifted);
    return lifted;
  }

  // Restores the balance of the subtree at `node`, whose subtrees are balanced and differ in
  // height by at most 2; answers the subtree's root.
  uint64_t rebalance(uint64_t node) {
    uint64_t smaller = height(nodes_[node].child[0]);
    uint64_t larger = height(nodes_[node].child[1]);
    if (smaller > larger + 1 || larger > smaller + 1) {
      int up = larger > smaller ? 1 : 0;
      uint64_t heavy = nodes_[node].child[up];
      // A heavy child leaning the other way first turns to lean outwards.
      if (height(nodes_[heavy].child[1 - up]) > height(nodes_[heavy].child[up]))
        nodes_[node].child[up] = rotate(heavy, 1 - up);
      return rotate(node, up);
    }
    update_height(node);
    return node;
  }

  HeapVector<Node> nodes_;  // node i is the member at position i
  uint64_t root_ = kNone;
};

}  // namespace drovane::platform
