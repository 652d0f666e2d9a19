// Reading a shared library's exported names from its bytes, without loading it: the ELF64
// header, the program headers, the dynamic table and the dynamic symbol table it points to, the
// way the dynamic loader finds them. The file is untrusted (a plug-in chosen by the user, perhaps
// built to attack its host), so every offset, count and string is checked against the bytes
// there are before it is used; a file that breaks a rule is refused with ElfFormatError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

class ElfFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ElfSymbol {
  std::string name;
  uint64_t value = 0;  // its virtual address in the file's own address layout
  uint64_t size = 0;
  uint8_t type = 0;      // STT_FUNC, STT_OBJECT, ...
  uint8_t binding = 0;   // STB_GLOBAL, STB_WEAK, ...
  bool defined = false;  // in a section of this file (not undefined, not absolute)
};

class ElfDynamicSymbols {
 public:
  // Reads the dynamic symbol table of a little-endian ELF64 shared object for this machine.
  // The bytes must stay alive for as long as initial_bytes is called.
  explicit ElfDynamicSymbols(std::span<const uint8_t> file);

  const std::vector<ElfSymbol> &symbols() const { return symbols_; }
  // The defined, global or weak symbol of that name that the dynamic loader would bind to.
  const ElfSymbol *exported(std::string_view name) const;
  // The `size` bytes the file places at virtual address `address` before any code runs: from
  // the file where a loadable segment holds them, zero in a segment's zero-filled tail; no value
  // when no loadable segment holds all of them.
  std::optional<std::vector<uint8_t>> initial_bytes(uint64_t address, uint64_t size) const;
  // The lowest address of a loadable segment: the loader maps the file's first page there,
  // shifted by where it puts the object.
  uint64_t lowest_address() const;

 private:
  struct Segment {
    uint64_t address, file_offset, file_size, memory_size;
  };
  // The file offset of `size` bytes at `address` held by the file part of one segment.
  std::optional<uint64_t> file_offset_of(uint64_t address, uint64_t size) const;
  // The file offset of `address` and the bytes of the file from there to its segment's end.
  std::optional<std::pair<uint64_t, uint64_t>> file_bytes_at(uint64_t address) const;
  uint64_t symbol_count(uint64_t hash, uint64_t gnu_hash) const;

  std::span<const uint8_t> file_;
  std::vector<Segment> segments_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace orvel
