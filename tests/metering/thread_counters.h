// Reads the calling thread's pending metering counters inside a loaded plug-in. They are hidden
// thread-locals: their offsets come from the plug-in's symbol table (nm), their addresses in the
// calling thread from __tls_get_addr with the plug-in's module id (dlinfo). The plug-in itself
// reaches them with initial-exec accesses only, which never bring the thread's table of TLS
// blocks up to date, so dlinfo's RTLD_DI_TLS_DATA would still say "no block".
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/metering/reference_charges.h"

extern "C" void *__tls_get_addr(void *index);

namespace drovane::testing {

class ThreadCounters {
 public:
  // `plugin_path` must already be loaded; `nm` is the nm program.
  ThreadCounters(const std::string &plugin_path, const std::string &nm) {
    void *handle = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error(plugin_path + " is not loaded");
    size_t module = 0;
    if (dlinfo(handle, RTLD_DI_TLS_MODID, &module) != 0 || module == 0)
      throw std::runtime_error(plugin_path + " has no thread-local storage");
    dlclose(handle);
    fuel_ = address(module, symbol_offset(plugin_path, nm, "__thread_local_fuel_used"));
    signature_ =
        address(module, symbol_offset(plugin_path, nm, "__thread_local_runtime_signature"));
  }

  // The counters of the thread that constructed this object.
  Charge pending() const {
    return {*static_cast<const int64_t *>(fuel_), *static_cast<const uint64_t *>(signature_)};
  }

 private:
  static uint64_t symbol_offset(const std::string &library, const std::string &nm,
                                const std::string &name) {
    std::string command = nm + " --format=posix " + library;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char line[1024];
    uint64_t offset = UINT64_MAX;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      char symbol[512], type;
      unsigned long long value;
      if (std::sscanf(line, "%511s %c %llx", symbol, &type, &value) == 3 && symbol == name)
        offset = value;
    }
    pclose(pipe);
    if (offset == UINT64_MAX) throw std::runtime_error(name + " not found in " + library);
    return offset;
  }

  static void *address(size_t module, uint64_t offset) {
    struct {
      unsigned long module, offset;
    } index{module, offset};
    return __tls_get_addr(&index);
  }

  const void *fuel_ = nullptr;
  const void *signature_ = nullptr;
};

}  // namespace drovane::testing
