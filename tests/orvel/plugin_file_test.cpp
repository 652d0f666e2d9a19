// The plug-in file as orvel reads it without loading it: the exported names and the initial
// fuel of real plug-ins, and every damaged copy of one refused with a reason, never read past
// its end (the asan preset checks the last).
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/loader/elf_dynamic_symbols.h"
#include "host/loader/plugin_file.h"
#include "host/loader/plugin_loader.h"

namespace {

using orvel::ElfDynamicSymbols;
using orvel::ElfFormatError;

// The stream iterators copy raw bytes without skipping whitespace. A path that cannot be opened
// gives an empty vector, not an exception.
std::vector<uint8_t> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the value out with memcpy because `at` need not be aligned for T. Nothing is checked
// against the file's size, so the caller must keep `at + sizeof(T)` within it.
template <class T>
T field(const std::vector<uint8_t> &file, std::size_t at) {
  T value;
  std::memcpy(&value, file.data() + at, sizeof value);
  return value;
}

// Callers name T explicitly, since it decides how many bytes are overwritten: ET_EXEC is an int
// constant, but e_type takes only two bytes.
template <class T>
void set_field(std::vector<uint8_t> &file, std::size_t at, T value) {
  std::memcpy(file.data() + at, &value, sizeof value);
}

// The file offset of the dynamic table's entry with `tag`.
std::size_t dynamic_entry(const std::vector<uint8_t> &file, int64_t tag) {
  const auto header = field<Elf64_Ehdr>(file, 0);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = field<Elf64_Phdr>(file, header.e_phoff + i * sizeof(Elf64_Phdr));
    if (segment.p_type != PT_DYNAMIC) continue;
    for (std::size_t at = segment.p_offset; at < segment.p_offset + segment.p_filesz;
         at += sizeof(Elf64_Dyn))
      if (field<Elf64_Dyn>(file, at).d_tag == tag) return at;
  }
  // ADD_FAILURE marks the test failed without ending it, so the caller carries on with offset 0,
  // which is the ELF header.
  ADD_FAILURE() << "no dynamic entry " << tag;
  return 0;
}

// The constructor does the parsing, so building the object is the whole check. An empty result
// means the file was accepted; an exception of another type passes through and fails the test.
std::string refusal(const std::vector<uint8_t> &file) {
  try {
    ElfDynamicSymbols symbols(file);
  } catch (const ElfFormatError &error) {
    return error.what();
  }
  return "";
}

TEST(PluginFile, TheNamesAndTheFuelOfTheRealPlugInsAreRead) {
  for (const char *path : {DROVANE_PLUGIN_PATH, HOSTILE_PLUGIN_PATH}) {
    const std::vector<uint8_t> file = bytes_of(path);
    const ElfDynamicSymbols symbols(file);
    for (const char *name : {"entry_point", "help", "__fuel_remaining", "__runtime_signature",
                             "__total_memory_usage", "__curr_memory_usage", "__max_memory_usage"})
      EXPECT_NE(symbols.exported(name), nullptr) << path << ": " << name;
    // Imported from the host, so named but not exported.
    EXPECT_EQ(symbols.exported("heap_allocate"), nullptr) << path;
    EXPECT_EQ(orvel::PluginFile::open(path).initial_fuel(), 10000) << path;
  }
}

TEST(PluginFile, AFileWithoutOneOfTheNamesIsNoPlugIn) {
  try {
    orvel::PluginFile::open(INCOMPLETE_PLUGIN_PATH);
    FAIL() << "opened";
  } catch (const orvel::PluginLoadError &error) {
    EXPECT_NE(std::string(error.what()).find("does not export 'help'"), std::string::npos)
        << error.what();
  }
}

// Every cut of the file before its dynamic symbols end is refused; none reads past the cut.
TEST(PluginFile, ACutFileIsRefused) {
  const std::vector<uint8_t> file = bytes_of(HOSTILE_PLUGIN_PATH);
  const auto header = field<Elf64_Ehdr>(file, 0);
  const std::size_t table = field<Elf64_Dyn>(file, dynamic_entry(file, DT_SYMTAB)).d_un.d_val;
  // Steps of 7 shift the cut through every position within an eight-byte field while it is in the
  // first 4096 bytes; after 4095 comes 4102, then 5099.
  for (std::size_t size = 0; size < file.size(); size += size < 4096 ? 7 : 997) {
    // A separate vector of just `size` bytes puts the end of the heap data at the cut, which lets
    // AddressSanitizer notice a read beyond it.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    // Runs for every size, even where no refusal is demanded below: such a cut may be accepted or
    // refused, but must not end in another exception.
    const std::string why = refusal(cut);
    // The symbol table sits at its file offset in the first segment of these files.
    if (size < header.e_phoff + sizeof(Elf64_Phdr) || size <= table)
      EXPECT_FALSE(why.empty()) << size;
  }
  // The whole file must pass, or the refusals above would prove nothing about the cuts.
  EXPECT_EQ(refusal(file), "");
}

TEST(PluginFile, DamagedHeadersAndTablesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> file = bytes_of(HOSTILE_PLUGIN_PATH);
  struct Case {
    const char *damage;
    void (*apply)(std::vector<uint8_t> &);
    const char *reason;
  };
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t> &f) { f[1] = 'X'; }, "no ELF magic number"},
      {"32-bit", [](std::vector<uint8_t> &f) { f[EI_CLASS] = ELFCLASS32; }, "not a 64-bit"},
      {"executable type",
       [](std::vector<uint8_t> &f) {
         set_field<uint16_t>(f, offsetof(Elf64_Ehdr, e_type), ET_EXEC);
       },
       "not a shared object"},
      {"program headers far away",
       [](std::vector<uint8_t> &f) {
         // The offset is 2^64 - 9, so adding the 56 bytes of a header wraps round to 47, which
         // would look like an end inside the file.
         set_field<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff), ~uint64_t{0} - 8);
       },
       "a program header lies beyond the end of the file"},
      {"a segment at the end of the address range",
       [](std::vector<uint8_t> &f) {
         const auto header = field<Elf64_Ehdr>(f, 0);
         // Changes the first program header only. With p_offset at the maximum, adding a size of
         // even one byte wraps to 0.
         set_field<uint64_t>(f, header.e_phoff + offsetof(Elf64_Phdr, p_offset), ~uint64_t{0});
       },
       "beyond the address range"},
      {"too many program headers",
       [](std::vector<uint8_t> &f) {
         // The largest count the field holds: 65535 headers of 56 bytes would take 3669960 bytes.
         set_field<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum), 0xffff);
       },
       "no usable program headers"},
      {"string table size 1",
       [](std::vector<uint8_t> &f) { set_field<uint64_t>(f, dynamic_entry(f, DT_STRSZ) + 8, 1); },
       "outside the string table"},
      {"symbol table outside the segments",
       [](std::vector<uint8_t> &f) {
         set_field<uint64_t>(f, dynamic_entry(f, DT_SYMTAB) + 8, uint64_t{1} << 60);
       },
       "the symbol table lies outside the loaded segments"},
      {"hash table outside the segments",
       [](std::vector<uint8_t> &f) {
         // Unlike the symbol table's 2^60, this address is 3 below 2^64, so the end of a four-byte
         // read wraps to 1.
         set_field<uint64_t>(f, dynamic_entry(f, DT_GNU_HASH) + 8, ~uint64_t{0} - 2);
       },
       "the GNU hash table lies outside the loaded segments"},
  };
  for (const Case &c : cases) {
    // Each case starts from an intact copy, so damage does not add up and the lambdas can still
    // find their fields.
    std::vector<uint8_t> damaged = file;
    c.apply(damaged);
    const std::string why = refusal(damaged);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.damage << ": " << why;
  }
}

}  // namespace
