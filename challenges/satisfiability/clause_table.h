// ClauseTable: the clauses of a challenge in one flat literal array.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace orvel_challenges::satisfiability {

// An allocator whose value-less construction leaves the element uninitialised, so that a
// literal array can be sized before it is filled without first being zeroed: zeroing tens of
// megabytes that are overwritten at once costs as much as a good part of the drawing.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}

  template <class U>
  void construct(U *address) noexcept {
    ::new (static_cast<void *>(address)) U;
  }
  template <class U, class... Arguments>
  void construct(U *address, Arguments &&...arguments) {
    ::new (static_cast<void *>(address)) U(std::forward<Arguments>(arguments)...);
  }
};

using LiteralBuffer = std::vector<int32_t, UninitialisedAllocator<int32_t>>;

// Clauses of any length, stored as one literal array. Generated instances have one length
// for every clause, so a table keeps clause offsets only once two lengths differ; until then
// clause i starts at i times the common length. That saves a word per clause on the biggest
// instances, which are all generated.
class ClauseTable {
 public:
  ClauseTable() = default;

  // m clauses of `length` literals each, row by row in `literals` (m · length entries).
  static ClauseTable uniform(LiteralBuffer literals, uint64_t length);

  uint64_t size() const { return uniform_ ? uniform_count_ : ends_.size(); }
  bool empty() const { return size() == 0; }
  uint64_t literal_count() const { return literals_.size(); }

  std::span<const int32_t> operator[](uint64_t i) const {
    assert(i < size());
    const uint64_t begin = start(i);
    return {literals_.data() + begin, static_cast<std::size_t>(start(i + 1) - begin)};
  }

  void push_back(std::span<const int32_t> clause);

  // Every literal, clause after clause.
  std::span<const int32_t> literals() const { return literals_; }

  friend bool operator==(const ClauseTable &a, const ClauseTable &b);

 private:
  // Offset of the first literal of clause i; start(size()) is the end of the array.
  uint64_t start(uint64_t i) const {
    if (uniform_) return i * uniform_length_;
    return i == 0 ? 0 : ends_[i - 1];
  }
  // Switches to explicit offsets, for a clause whose length differs from the common one.
  void materialise_offsets();

  LiteralBuffer literals_;
  bool uniform_ = true;
  uint64_t uniform_length_ = 0;
  uint64_t uniform_count_ = 0;
  std::vector<uint64_t> ends_;  // end offset of each clause, once the table is not uniform
};

}  // namespace orvel_challenges::satisfiability
