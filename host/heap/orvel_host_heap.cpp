// The checking heap: every block handed out is recorded with its size and alignment, and every
// release or resize must name a live block exactly. Small blocks are recorded by the slabs that
// serve them (a bit per slot, the slab's size and alignment); every other block by an entry of
// a map.
#include "host/heap/orvel_host_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "abi/plugin_abi.h"
#include "host/heap/huge_page_blocks.h"
#include "host/heap/small_block_arenas.h"

namespace orvel::host_heap {
namespace {

struct Block {
  uint64_t size;
  uint64_t align;
  bool mapped;  // a mapping of its own (huge_page_blocks.h), else from posix_memalign
};

struct State {
  std::mutex mutex;
  SmallBlockArenas small_blocks;
  std::unordered_map<void *, Block> live;  // the blocks that are not in small_blocks
  Stats stats;
  std::string first_violation;
  uint64_t requests = 0;
  // The request number to refuse, compared with requests; 0 means no injection.
  uint64_t fail_at = 0;
  FailureMode mode = FailureMode::exit_process;
  void (*before_exit)() = nullptr;
  void (*allocation_failed)(uint64_t, uint64_t) = nullptr;
};

State &state() {
  static State *s = new State;  // never destroyed: plug-ins may release during exit
  return *s;
}

// Keeps the text of the first violation only, while each one is counted and printed. The caller
// holds the mutex.
void note_violation(State &s, const std::string &what) {
  ++s.stats.violations;
  if (s.first_violation.empty()) s.first_violation = what;
  std::fprintf(stderr, "host heap: %s\n", what.c_str());
}

std::string describe(const char *operation, void *address, uint64_t size, uint64_t align) {
  char text[160];
  std::snprintf(text, sizeof text, "%s of %p (size %lu, align %lu) matches no live block",
                operation, address, static_cast<unsigned long>(size),
                static_cast<unsigned long>(align));
  return text;
}

// A power of two has one bit set, so 8 & 7 is 0 while 12 & 11 is 8. Zero would pass the bit test
// and is excluded first.
bool valid_alignment(uint64_t align) { return align != 0 && (align & (align - 1)) == 0; }

// Counts the request; true when this one is the injected failure.
bool injected_failure(State &s) {
  // Counted before the arguments are looked at, so an allocation of 0 bytes uses up a number too.
  // With fail_at 3 the third request is refused and the fourth passes, since the test is for
  // equality.
  ++s.requests;
  if (s.fail_at != 0 && s.requests == s.fail_at) {
    ++s.stats.failed_requests;
    return true;
  }
  return false;
}

// New storage for a block of this size and alignment; `mapped` tells which kind it is. A mapped
// block is zero-filled already.
void *obtain(uint64_t size, uint64_t align, bool &mapped) {
  mapped = wants_huge_block(size);
  if (mapped) return map_huge_block(size, align);
  uint64_t alignment = align < sizeof(void *) ? sizeof(void *) : align;
  void *address = nullptr;
  if (posix_memalign(&address, alignment, size) != 0) return nullptr;
  return address;
}

void give_back(void *address, const Block &block) {
  if (block.mapped)
    release_huge_block(address, block.size);
  else
    std::free(address);
}

// Records a live block; false (and the block given back) when the record cannot be made.
bool track(State &s, void *address, Block block) {
  try {
    s.live.emplace(address, block);
    return true;
  } catch (const std::bad_alloc &) {
    give_back(address, block);
    return false;
  }
}

// New storage recorded as live: from a slab when the request is small (and slabs are on), else
// obtained and recorded in the map. Null when there is none.
void *obtain_live(State &s, uint64_t size, uint64_t align, bool zeroed) {
  if (wants_small_block(size, align)) {
    if (void *address = s.small_blocks.allocate(size, align, zeroed)) return address;
  }
  bool mapped;
  void *address = obtain(size, align, mapped);
  if (address == nullptr) return nullptr;
  if (zeroed && !mapped) std::memset(address, 0, size);
  // The record of the block needs memory too; when there is none, the request is refused like
  // any other instead of throwing through the plug-in's C interface.
  if (!track(s, address, Block{size, align, mapped})) return nullptr;
  return address;
}

// Whether `address` names a live block of exactly this size and alignment; `small` tells where
// it is recorded.
bool is_live_block(State &s, void *address, uint64_t size, uint64_t align, bool &small) {
  const SmallSlot slot = s.small_blocks.find(address);
  small = slot.in_arena;
  if (small) return slot.live && slot.size == size && slot.align == align;
  auto found = s.live.find(address);
  return found != s.live.end() && found->second.size == size && found->second.align == align;
}

// Gives back a block that is_live_block found.
void forget(State &s, void *address, bool small) {
  if (small) {
    s.small_blocks.release(address);
    return;
  }
  auto found = s.live.find(address);
  const Block block = found->second;
  s.live.erase(found);
  give_back(address, block);
}

void *allocate(uint64_t size, uint64_t align, bool zeroed) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (injected_failure(s)) return nullptr;
  if (size == 0 || !valid_alignment(align)) {
    note_violation(s, "allocation of 0 bytes or with an alignment that is not a power of two");
    return nullptr;
  }
  void *address = obtain_live(s, size, align, zeroed);
  if (address == nullptr) return nullptr;
  ++s.stats.allocations;
  ++s.stats.outstanding_blocks;
  s.stats.outstanding_bytes += static_cast<int64_t>(size);
  return address;
}

}  // namespace

Stats stats() {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stats;
}

std::string first_violation() {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.first_violation;
}

void reset_counters() {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Blocks still live will be released later and lower these two figures, so they survive the
  // reset; from zero the unsigned block count would wrap around.
  uint64_t blocks = s.stats.outstanding_blocks;
  int64_t bytes = s.stats.outstanding_bytes;
  s.stats = Stats{};
  s.stats.outstanding_blocks = blocks;
  s.stats.outstanding_bytes = bytes;
  s.first_violation.clear();
  s.requests = 0;
  s.fail_at = 0;
}

void fail_request(uint64_t k) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Restarting the count makes k relative to this call.
  s.fail_at = k;
  s.requests = 0;
}

uint64_t requests_seen() {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.requests;
}

void set_failure_mode(FailureMode mode) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.mode = mode;
}

void set_before_exit(void (*hook)()) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_exit = hook;
}

void set_allocation_failed_hook(void (*hook)(uint64_t size, uint64_t align)) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.allocation_failed = hook;
}

}  // namespace orvel::host_heap

using namespace orvel::host_heap;

extern "C" {

__attribute__((visibility("default"))) void *heap_allocate(uint64_t size, uint64_t align) {
  return allocate(size, align, false);
}

__attribute__((visibility("default"))) void *heap_allocate_zeroed(uint64_t size, uint64_t align) {
  return allocate(size, align, true);
}

__attribute__((visibility("default"))) void *heap_resize(void *address, uint64_t old_size,
                                                         uint64_t align, uint64_t new_size) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool small;
  if (!is_live_block(s, address, old_size, align, small)) {
    note_violation(s, describe("resize", address, old_size, align));
    return nullptr;
  }
  if (injected_failure(s)) return nullptr;
  if (new_size == 0) {
    note_violation(s, "resize to 0 bytes");
    return nullptr;
  }
  // The new block is recorded before the old one is forgotten, so that a refusal leaves the
  // old block live and recorded as the caller still holds it.
  void *moved = obtain_live(s, new_size, align, false);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, address, old_size < new_size ? old_size : new_size);
  forget(s, address, small);
  ++s.stats.resizes;
  s.stats.outstanding_bytes += static_cast<int64_t>(new_size) - static_cast<int64_t>(old_size);
  return moved;
}

__attribute__((visibility("default"))) void heap_release(void *address, uint64_t size,
                                                         uint64_t align) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  bool small;
  if (!is_live_block(s, address, size, align, small)) {
    note_violation(s, describe("release", address, size, align));
    return;
  }
  forget(s, address, small);
  ++s.stats.releases;
  --s.stats.outstanding_blocks;
  s.stats.outstanding_bytes -= static_cast<int64_t>(size);
}

__attribute__((visibility("default"))) void heap_allocation_failed(uint64_t size, uint64_t align) {
  // The settings are copied under the lock and used after it is dropped, so a hook can call
  // stats() or another function here without deadlocking on the mutex.
  FailureMode mode;
  void (*before_exit)();
  void (*allocation_failed)(uint64_t, uint64_t);
  {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    mode = s.mode;
    before_exit = s.before_exit;
    allocation_failed = s.allocation_failed;
  }
  // In this mode neither hook runs and nothing is printed.
  if (mode == FailureMode::throw_exception) throw std::bad_alloc();
  if (allocation_failed != nullptr) allocation_failed(size, align);
  if (before_exit != nullptr) before_exit();
  std::fprintf(stderr, "host heap: allocation of %lu bytes (align %lu) failed\n",
               static_cast<unsigned long>(size), static_cast<unsigned long>(align));
  std::fflush(stderr);
  // _Exit runs no exit handlers and no destructors, so whatever must still be reported has to be
  // written by the hooks before this point.
  std::_Exit(kAllocationFailedStatus);
}

}  // extern "C"
