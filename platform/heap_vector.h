// HeapVector: the growable list of plug-in code, with its storage on the host's heap.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "metering/host_allocator.h"
#include "platform/failure.h"

namespace drovane::platform {

// A list whose storage comes from the host's heap with its exact size and alignment. Lists of
// trivially copyable elements grow with heap_resize, which the host can often do in place;
// others move their elements into new storage. A list that never received storage releases
// nothing; storage of 0 bytes has a non-null address (the alignment), so a null address means
// no storage at all. Move-only: copies are always explicit.
template <class T>
class HeapVector {
 public:
  static constexpr uint64_t kAlign = alignof(T);

  HeapVector() = default;
  HeapVector(const HeapVector &) = delete;
  HeapVector &operator=(const HeapVector &) = delete;
  HeapVector(HeapVector &&other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.forget();
  }
  HeapVector &operator=(HeapVector &&other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.forget();
    }
    return *this;
  }
  ~HeapVector() { release(); }

  // Room for at least `capacity` elements; an exact reservation when it grows. Inlined, like
  // reallocate below: preparation reserves two lists per clause.
  __attribute__((always_inline)) void reserve(uint64_t capacity) {
    if (has_storage() && capacity <= capacity_) return;
    reallocate(capacity);
  }

  // n elements, all bytes zero, from zeroed heap storage (only for trivially copyable T).
  void assign_zeroed(uint64_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    release();
    uint64_t bytes = metering::array_bytes(n, sizeof(T));
    data_ = static_cast<T *>(metering::allocate_zeroed(bytes, kAlign));
    size_ = capacity_ = n;
  }

  // n copies of `value` (only for trivially copyable T).
  void assign_filled(uint64_t n, const T &value) {
    static_assert(std::is_trivially_copyable_v<T>);
    release();
    reallocate(n);
    for (uint64_t i = 0; i < n; ++i) data_[i] = value;
    size_ = n;
  }

  template <class... Args>
  T &emplace_back(Args &&...args) {
    if (size_ == capacity_ || !has_storage()) grow();
    T *slot = ::new (static_cast<void *>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(const T &value) { emplace_back(value); }
  void push_back(T &&value) { emplace_back(std::move(value)); }

  // Constructs an element in reserved room; the caller guarantees that room exists.
  template <class... Args>
  T &emplace_back_reserved(Args &&...args) {
    const uint64_t size = size_;
    assert(size < capacity_);
    T *slot = ::new (static_cast<void *>(data_ + size)) T(std::forward<Args>(args)...);
    size_ = size + 1;
    return *slot;
  }

  // Appends into reserved room; the caller guarantees that room exists. The size is read once:
  // the element written could otherwise be taken to overwrite it, and be read again.
  void push_back_reserved(const T &value) {
    const uint64_t size = size_;
    assert(size < capacity_);
    ::new (static_cast<void *>(data_ + size)) T(value);
    size_ = size + 1;
  }
  void push_back_reserved(T &&value) {
    const uint64_t size = size_;
    assert(size < capacity_);
    ::new (static_cast<void *>(data_ + size)) T(std::move(value));
    size_ = size + 1;
  }

  void pop_back() {
    assert(size_ > 0);
    --size_;
    data_[size_].~T();
  }

  // Checked access: an index at or beyond the size is an "index out of bounds" failure.
  T &at(uint64_t i) {
    if (i >= size_) raise_out_of_bounds(i, size_);
    return data_[i];
  }
  // The failure of a checked access at index i of a list of `size` elements.
  [[noreturn]] static void raise_out_of_bounds(uint64_t i, uint64_t size) {
    raise_failure("index out of bounds: the len is %lu but the index is %lu",
                  static_cast<unsigned long>(size), static_cast<unsigned long>(i));
  }
  const T &at(uint64_t i) const { return const_cast<HeapVector *>(this)->at(i); }

  T &operator[](uint64_t i) {
    assert(i < size_);
    return data_[i];
  }
  const T &operator[](uint64_t i) const {
    assert(i < size_);
    return data_[i];
  }

  T &back() { return (*this)[size_ - 1]; }
  T *data() { return data_; }
  const T *data() const { return data_; }
  T *begin() { return data_; }
  T *end() { return data_ + size_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  bool has_storage() const { return data_ != nullptr; }

  // Destroys the elements in order and releases the storage now.
  void release() {
    if (!has_storage()) return;
    for (uint64_t i = 0; i < size_; ++i) data_[i].~T();
    metering::release(data_, capacity_ * sizeof(T), kAlign);
    forget();
  }

  // Gives up ownership of the storage without releasing it; for handing a buffer over.
  T *take() {
    T *taken = data_;
    forget();
    return taken;
  }

 private:
  void forget() {
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  void grow() {
    uint64_t wanted = capacity_ < 4 ? 4 : capacity_ * 2;
    if (capacity_ > metering::kLargestSize / sizeof(T) / 2) wanted = capacity_ + 1;
    reallocate(wanted);
  }

  // Inlined into its callers: a call of its own would end, as every metered function ends, in
  // a settlement of the thread's counters, two atomic updates per list reserved or grown.
  __attribute__((always_inline)) void reallocate(uint64_t capacity) {
    uint64_t bytes = metering::array_bytes(capacity, sizeof(T));
    if constexpr (std::is_trivially_copyable_v<T>) {
      void *moved = has_storage() ? metering::resize(data_, capacity_ * sizeof(T), kAlign, bytes)
                                  : metering::allocate(bytes, kAlign);
      data_ = static_cast<T *>(moved);
    } else {
      T *fresh = static_cast<T *>(metering::allocate(bytes, kAlign));
      for (uint64_t i = 0; i < size_; ++i) {
        ::new (static_cast<void *>(fresh + i)) T(std::move(data_[i]));
        data_[i].~T();
      }
      if (has_storage()) metering::release(data_, capacity_ * sizeof(T), kAlign);
      data_ = fresh;
    }
    capacity_ = capacity;
  }

  T *data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

}  // namespace drovane::platform
