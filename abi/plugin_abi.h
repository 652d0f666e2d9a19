// The binary interface between a host and the solver plug-in: the memory forms that cross the
// boundary and the names the plug-in exports and imports. Shared by the plug-in and every host,
// and the lowest layer of both: it includes nothing of ours. The plug-in defines its exports in
// orvel-binary/src/; a host defines the heap it hands over (host/heap/).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* All values that cross the boundary are little-endian 8-byte words, 8-byte aligned. */
struct DrovaneClause {
  uint64_t capacity; /* literal slots allocated; never read by the plug-in */
  int32_t *literals;
  uint64_t length;
};

struct DrovaneChallenge {
  uint64_t capacity; /* clause headers allocated; never read by the plug-in */
  struct DrovaneClause *clauses;
  uint64_t clause_count;
  uint8_t seed[32];
  uint64_t variable_count;
};

struct DrovaneSolution {
  uint64_t capacity;
  uint8_t *assignment; /* entries 0 or 1 */
  uint64_t length;
};

/* Capacity word of a HyperparameterText that carries no text. */
#define DROVANE_NO_TEXT_CAPACITY 0x8000000000000000ULL

struct DrovaneHyperparameterText {
  uint64_t capacity;
  uint8_t *bytes;
  uint64_t length;
};

/* 0: success; otherwise the address of an error object whose first word is the address of its
   operation table. Whoever holds a non-zero value releases it through that table. */
typedef uintptr_t DrovaneErrorValue;

struct DrovaneErrorOps {
  void (*release)(void *error);
  /* UTF-8, not NUL-terminated, valid until release. */
  const char *(*message)(const void *error, uint64_t *length);
};

/* The save-solution callback: two words passed by value. Word 5 of the operation table (byte
   offset 40) is the call operation; words 0 to 4 belong to the host and are never read. */
struct DrovaneSaveSolution {
  void *object;
  const uintptr_t *ops;
};
#define DROVANE_SAVE_SOLUTION_CALL_WORD 5
typedef DrovaneErrorValue (*DrovaneSaveSolutionCall)(void *object,
                                                     const struct DrovaneSolution *solution);

/* Exported by the plug-in. */
typedef DrovaneErrorValue (*DrovaneEntryPoint)(const struct DrovaneChallenge *challenge,
                                               struct DrovaneSaveSolution save_solution,
                                               struct DrovaneHyperparameterText *hyperparameters);
typedef void (*DrovaneHelp)(void);

/* Imported by the plug-in from the loading process: the host's heap. */
void *heap_allocate(uint64_t size, uint64_t align);
void *heap_allocate_zeroed(uint64_t size, uint64_t align);
void *heap_resize(void *address, uint64_t old_size, uint64_t align, uint64_t new_size);
void heap_release(void *address, uint64_t size, uint64_t align);
void heap_allocation_failed(uint64_t size, uint64_t align) __attribute__((noreturn));

#ifdef __cplusplus
}

static_assert(sizeof(DrovaneClause) == 24);
static_assert(sizeof(DrovaneChallenge) == 64);
static_assert(offsetof(DrovaneChallenge, seed) == 24);
static_assert(offsetof(DrovaneChallenge, variable_count) == 56);
static_assert(sizeof(DrovaneSolution) == 24);
static_assert(sizeof(DrovaneHyperparameterText) == 24);
static_assert(sizeof(DrovaneSaveSolution) == 16);
#endif
