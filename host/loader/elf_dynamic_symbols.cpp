// Every field is copied out of the bytes with memcpy (the file need not be aligned) after a check
// that it lies inside them; every sum of offsets and sizes is checked for overflow first.
#include "host/loader/elf_dynamic_symbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace orvel {
namespace {

#if defined(__x86_64__)
// Turns the bytes of an ELF64 shared object into a list of its dynamic symbols, with all parsing
// done in the constructor. The program headers are read first because they fill segments_, and the
// addresses in the dynamic table are virtual: only those segments turn them into file offsets. The
// dynamic table then leads to the strings, the symbols and a hash table, which supplies the symbol
// count that the symbol table itself does not record. Once built, the object only answers lookups;
// a broken rule ends construction with ElfFormatError.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "the machine code of this build's plug-ins is not known here"
#endif

// More symbols than any plug-in exports by far; a count beyond it is a damaged file.
constexpr uint64_t kMaxSymbols = uint64_t{1} << 20;
constexpr uint64_t kMaxSegments = 256;

// Does not return, so a caller may dereference an optional after the check, or end a non-void
// function with this call.
[[noreturn]] void refuse(const std::string &why) {
  throw ElfFormatError("not a readable ELF64 shared object: " + why);
}

// a + b, refusing a sum beyond 64 bits.
uint64_t add(uint64_t a, uint64_t b, const char *what) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) refuse(std::string(what) + " beyond the address range");
  return sum;
}

// a * b under the same rule: a wrapped product would otherwise reach add as a small, plausible
// offset.
uint64_t multiply(uint64_t a, uint64_t b, const char *what) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product))
    refuse(std::string(what) + " beyond the address range");
  return product;
}

// The subtraction runs only once offset is known not to exceed the size, so it cannot wrap. In a
// 100-byte file a 4-byte T is read at offset 96 and refused at 97.
template <class T>
T read_at(std::span<const uint8_t> file, uint64_t offset, const char *what) {
  if (offset > file.size() || file.size() - offset < sizeof(T))
    refuse(std::string(what) + " lies beyond the end of the file");
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

}  // namespace

ElfDynamicSymbols::ElfDynamicSymbols(std::span<const uint8_t> file) : file_(file) {
  // A file shorter than the header, an empty one included, is refused here, before its magic
  // number is looked at.
  const auto header = read_at<Elf64_Ehdr>(file, 0, "the ELF header");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) refuse("no ELF magic number");
  if (header.e_ident[EI_CLASS] != ELFCLASS64) refuse("not a 64-bit ELF file");
  if (header.e_ident[EI_DATA] != ELFDATA2LSB) refuse("not little-endian");
  if (header.e_ident[EI_VERSION] != EV_CURRENT) refuse("an unknown ELF version");
  if (header.e_type != ET_DYN) refuse("not a shared object");
  if (header.e_machine != kMachine) refuse("machine code for another processor");
  // The loop below steps by sizeof(Elf64_Phdr), which is right only if the file uses the same
  // stride.
  if (header.e_phentsize != sizeof(Elf64_Phdr)) refuse("program headers of an unknown size");
  if (header.e_phnum == 0 || header.e_phnum > kMaxSegments) refuse("no usable program headers");

  std::optional<Elf64_Phdr> dynamic;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    const uint64_t at = add(header.e_phoff, multiply(i, sizeof(Elf64_Phdr), "a program header"),
                            "a program header");
    const auto segment = read_at<Elf64_Phdr>(file, at, "a program header");
    if (segment.p_type == PT_LOAD) {
      // initial_bytes relies on this order of the two sizes: it bounds a request by the memory
      // size and fills what the file part lacks with zeros.
      if (segment.p_filesz > segment.p_memsz) refuse("a segment larger in the file than in memory");
      if (add(segment.p_offset, segment.p_filesz, "a segment") > file.size())
        refuse("a segment lies beyond the end of the file");
      // The sum is dropped; the call is here to refuse a segment whose end would wrap past 64
      // bits.
      add(segment.p_vaddr, segment.p_memsz, "a segment");
      segments_.push_back({segment.p_vaddr, segment.p_offset, segment.p_filesz, segment.p_memsz});
    } else if (segment.p_type == PT_DYNAMIC) {
      if (dynamic) refuse("two dynamic tables");
      dynamic = segment;
    }
  }
  if (segments_.empty()) refuse("no loadable segment");
  if (!dynamic) refuse("no dynamic table (a static executable?)");
  if (add(dynamic->p_offset, dynamic->p_filesz, "the dynamic table") > file.size())
    refuse("the dynamic table lies beyond the end of the file");

  // The loader reads the table from memory, where the segment puts it; its address must be held
  // by the file part of a loadable segment, as the loader maps it.
  const uint64_t table_size = dynamic->p_filesz - dynamic->p_filesz % sizeof(Elf64_Dyn);
  const std::optional<uint64_t> table = file_offset_of(dynamic->p_vaddr, table_size);
  if (!table) refuse("the dynamic table lies outside the loaded segments");
  // Zero stands for an absent entry in strsz, syment, hash and gnu_hash. The two tables that must
  // exist have flags of their own, so that an address of zero is not taken for absence.
  uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, hash = 0, gnu_hash = 0;
  bool have_symtab = false, have_strtab = false;
  for (uint64_t at = *table; at + sizeof(Elf64_Dyn) <= *table + table_size;
       at += sizeof(Elf64_Dyn)) {
    const auto entry = read_at<Elf64_Dyn>(file, at, "a dynamic entry");
    if (entry.d_tag == DT_NULL) break;
    // d_val and d_ptr share the same eight bytes, so this serves for sizes and addresses alike. If
    // a tag occurs twice, the later entry wins.
    const uint64_t value = entry.d_un.d_val;
    switch (entry.d_tag) {
      case DT_SYMTAB:
        symtab = value, have_symtab = true;
        break;
      case DT_STRTAB:
        strtab = value, have_strtab = true;
        break;
      case DT_STRSZ:
        strsz = value;
        break;
      case DT_SYMENT:
        syment = value;
        break;
      case DT_HASH:
        hash = value;
        break;
      case DT_GNU_HASH:
        gnu_hash = value;
        break;
      default:
        break;
    }
  }
  if (!have_symtab || !have_strtab) refuse("no dynamic symbol or string table");
  if (syment != 0 && syment != sizeof(Elf64_Sym)) refuse("symbols of an unknown size");
  // Without DT_STRSZ the size is 0. This lookup can still succeed then, but the first symbol is
  // refused below, since no name offset is less than 0.
  const std::optional<uint64_t> strings = file_offset_of(strtab, strsz);
  if (!strings) refuse("the string table lies outside the loaded segments");

  // The count has to come before the table's range check, and that check in turn keeps the reserve
  // below within what the file can hold: ten symbols need 240 bytes of one segment.
  const uint64_t count = symbol_count(hash, gnu_hash);
  const std::optional<uint64_t> table_start =
      file_offset_of(symtab, multiply(count, sizeof(Elf64_Sym), "the symbol table"));
  if (!table_start) refuse("the symbol table lies outside the loaded segments");
  symbols_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto raw = read_at<Elf64_Sym>(file, *table_start + i * sizeof(Elf64_Sym), "a symbol");
    if (raw.st_name >= strsz) refuse("a symbol's name lies outside the string table");
    const char *name = reinterpret_cast<const char *>(file.data() + *strings + raw.st_name);
    // At least 1, as st_name is below strsz. With strsz 10 and st_name 7, three bytes are searched
    // for the terminator, and finding none gives length 3, which is refused.
    const std::size_t room = static_cast<std::size_t>(strsz - raw.st_name);
    const std::size_t length = ::strnlen(name, room);
    if (length == room) refuse("a symbol's name runs past the end of the string table");
    ElfSymbol symbol;
    symbol.name.assign(name, length);
    symbol.value = raw.st_value;
    symbol.size = raw.st_size;
    // st_info packs both values: 0x12 gives type 2 (STT_FUNC) from the low four bits and binding 1
    // (STB_GLOBAL) from the high four.
    symbol.type = ELF64_ST_TYPE(raw.st_info);
    symbol.binding = ELF64_ST_BIND(raw.st_info);
    // An absolute symbol's value is not an address inside a segment, so it is kept in the list but
    // not counted as defined.
    symbol.defined = raw.st_shndx != SHN_UNDEF && raw.st_shndx != SHN_ABS;
    symbols_.push_back(std::move(symbol));
  }
}

uint64_t ElfDynamicSymbols::symbol_count(uint64_t hash, uint64_t gnu_hash) const {
  // The loader looks names up through the GNU hash table when there is one: the symbols it can
  // find end where the last chain ends. Without it, the SysV table's chain count is the count.
  if (gnu_hash != 0) {
    // The fixed header is four 32-bit words; the fourth, the bloom filter's shift, is not needed
    // for counting.
    const std::optional<uint64_t> at = file_offset_of(gnu_hash, 16);
    if (!at) refuse("the GNU hash table lies outside the loaded segments");
    const auto buckets = read_at<uint32_t>(file_, *at, "the GNU hash table");
    const auto first = read_at<uint32_t>(file_, *at + 4, "the GNU hash table");
    const auto bloom_words = read_at<uint32_t>(file_, *at + 8, "the GNU hash table");
    // The filter's 64-bit words lie between header and buckets. With 2 filter words and 3 buckets,
    // the buckets start at byte 32 and the chains at byte 44.
    const uint64_t bucket_offset = 16 + uint64_t{bloom_words} * 8;
    const uint64_t table_size = add(bucket_offset, uint64_t{buckets} * 4, "the GNU hash table");
    const std::optional<uint64_t> table = file_offset_of(gnu_hash, table_size);
    if (!table) refuse("the GNU hash table lies outside the loaded segments");
    // Each bucket holds the index of its chain's first symbol, or 0 when empty. Hashed symbols are
    // ordered by bucket, so the highest start belongs to the last chain.
    uint64_t last = 0;
    for (uint64_t b = 0; b < buckets; ++b)
      last = std::max<uint64_t>(
          last, read_at<uint32_t>(file_, *table + bucket_offset + 4 * b, "a hash bucket"));
    if (last == 0) return first;  // no hashed symbols: only those below the first
    if (last < first) refuse("a hash bucket below the first hashed symbol");
    // Walk the last chain to its end (bit 0 set), within the file part of its segment.
    const uint64_t chains = add(gnu_hash, table_size, "the GNU hash table");
    // Chain words begin with symbol `first`, not symbol 0. With first 1 and last 5, the walk
    // starts 16 bytes in; if the end bit is first set in the second word read, k is 1 and the
    // count is 7.
    const uint64_t skipped = multiply(last - first, 4, "a hash chain");
    const std::optional<std::pair<uint64_t, uint64_t>> words =
        file_bytes_at(add(chains, skipped, "a hash chain"));
    if (!words) refuse("a hash chain lies outside the loaded segments");
    for (uint64_t k = 0; 4 * k + 4 <= words->second; ++k) {
      if (last + k >= kMaxSymbols) refuse("more symbols than a shared object could hold");
      if (read_at<uint32_t>(file_, words->first + 4 * k, "a hash chain") & 1) return last + k + 1;
    }
    refuse("a hash chain runs past the end of its segment");
  }
  if (hash != 0) {
    const std::optional<uint64_t> at = file_offset_of(hash, 8);
    if (!at) refuse("the hash table lies outside the loaded segments");
    const auto chains = read_at<uint32_t>(file_, *at + 4, "the hash table");
    if (chains > kMaxSymbols) refuse("more symbols than a shared object could hold");
    return chains;
  }
  refuse("no hash table, so no count of its symbols");
}

// For data whose length is unknown beforehand, such as a hash chain: the second value tells the
// caller how far it may read. It is at least 1, since an address at the end of the file part does
// not match.
std::optional<std::pair<uint64_t, uint64_t>> ElfDynamicSymbols::file_bytes_at(
    uint64_t address) const {
  for (const Segment &s : segments_)
    if (address >= s.address && address - s.address < s.file_size)
      return std::pair{s.file_offset + (address - s.address), s.file_size - (address - s.address)};
  return std::nullopt;
}

// The whole range must fit in one segment's file part; a range spanning two is not found. Size 0
// is accepted even right at the end of that part.
std::optional<uint64_t> ElfDynamicSymbols::file_offset_of(uint64_t address, uint64_t size) const {
  for (const Segment &s : segments_) {
    if (address < s.address) continue;
    const uint64_t into = address - s.address;
    if (into > s.file_size || s.file_size - into < size) continue;
    return s.file_offset + into;  // within the file: checked when the segment was read
  }
  return std::nullopt;
}

// The constructor refuses a file without loadable segments, so the starting value is never what
// comes back.
uint64_t ElfDynamicSymbols::lowest_address() const {
  uint64_t lowest = UINT64_MAX;
  for (const Segment &s : segments_) lowest = std::min(lowest, s.address);
  return lowest;
}

// A linear search that returns the first match in table order, or null. The pointer leads into
// symbols_ and is valid no longer than this object.
const ElfSymbol *ElfDynamicSymbols::exported(std::string_view name) const {
  for (const ElfSymbol &symbol : symbols_)
    if (symbol.defined && symbol.name == name &&
        (symbol.binding == STB_GLOBAL || symbol.binding == STB_WEAK))
      return &symbol;
  return nullptr;
}

std::optional<std::vector<uint8_t>> ElfDynamicSymbols::initial_bytes(uint64_t address,
                                                                     uint64_t size) const {
  for (const Segment &s : segments_) {
    if (address < s.address) continue;
    const uint64_t into = address - s.address;
    if (into > s.memory_size || s.memory_size - into < size) continue;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 0);
    // The part in the file is copied; the rest is the zero-filled tail of the segment.
    if (into < s.file_size && size != 0) {
      // Past the file part this subtraction would wrap, hence the test above. With file size
      // 0x100, offset 0xFC and size 8, four bytes are copied and four stay zero.
      const uint64_t from_file = std::min(size, s.file_size - into);
      std::memcpy(bytes.data(), file_.data() + s.file_offset + into, from_file);
    }
    return bytes;
  }
  return std::nullopt;
}

}  // namespace orvel
