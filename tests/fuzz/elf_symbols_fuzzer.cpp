// orvel's reader of a plug-in's exported names (host/loader/elf_dynamic_symbols.h), on files of
// any bytes: it must refuse what it cannot read with ElfFormatError and never read outside the
// bytes it was given.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/loader/elf_dynamic_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    const orvel::ElfDynamicSymbols symbols(std::span<const uint8_t>(data, size));
    for (const orvel::ElfSymbol &symbol : symbols.symbols()) {
      (void)symbols.exported(symbol.name);
      (void)symbols.initial_bytes(symbol.value, symbol.size > 64 ? 64 : symbol.size);
    }
    (void)symbols.lowest_address();
  } catch (const orvel::ElfFormatError &) {
  }
  return 0;
}
