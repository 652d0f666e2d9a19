// The plug-in loader: dlopen, name resolution, the callback object and the text hand-over.
#include "host/loader/plugin_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "abi/save_solution_ops.h"

#if defined(__x86_64__)
// The dynamic loader's entry for a module's thread-local storage (the x86-64 TLS ABI).
struct TlsIndex {
  // The module number as dl_iterate_phdr reports it, followed by an offset into that module's
  // block; the ABI fixes this order and width.
  unsigned long module;
  unsigned long offset;
};
extern "C" void *__tls_get_addr(TlsIndex *index);
#endif

namespace orvel {
namespace {

// A null address counts as a missing name, so the pointers stored in a Plugin are never null after
// a load.
template <class T>
T *resolve(void *handle, const std::string &path, const char *name) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr)
    throw PluginLoadError(path + " is not a solver plug-in: it does not export '" + name + "'");
  return reinterpret_cast<T *>(symbol);
}

// The state behind one call's callback object. It lives in call_entry_point's frame and only
// borrows the options and the result, so it must not be used after that call.
struct Recorder {
  const CallOptions *behaviour;
  CallResult *result;
  uint64_t count = 0;
};

// Reports are numbered from 1. The report is recorded before on_report and answer run, so a
// refused one is still in the result. Returning 0 means no error.
DrovaneErrorValue save_solution(void *object, const DrovaneSolution *solution) {
  auto *recorder = static_cast<Recorder *>(object);
  CallResult &result = *recorder->result;
  const uint64_t number = ++recorder->count;
  if (recorder->behaviour->record_reports)
    result.reports.emplace_back(solution->assignment, solution->assignment + solution->length);
  if (recorder->behaviour->on_report) recorder->behaviour->on_report(*solution);
  return recorder->behaviour->answer ? recorder->behaviour->answer(number) : 0;
}

// One constant table serves all calls, since whatever differs between them is in the Recorder.
const drovane_abi::SaveSolutionOps kSaveSolutionOps =
    drovane_abi::save_solution_ops(&save_solution, sizeof(Recorder), alignof(Recorder));

}  // namespace

// Asks for the address of each loaded module's thread-local block, which makes the loader allocate
// it now rather than at first use. This covers the calling thread and the modules loaded so far; a
// module number of 0 means no such storage.
void prepare_thread_storage() {
#if defined(__x86_64__)
  dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *) {
        if (info->dlpi_tls_modid != 0) {
          TlsIndex index{info->dlpi_tls_modid, 0};
          (void)__tls_get_addr(&index);
        }
        return 0;
      },
      nullptr);
#endif
}

Plugin Plugin::load(const std::string &path) { return load(path, path); }

// `file` is what gets opened, `path` what messages show. RTLD_NOW makes an unresolved function
// fail here instead of in the middle of a call.
Plugin Plugin::load(const std::string &file, const std::string &path) {
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw PluginLoadError("cannot load plug-in " + path + ": " + dlerror());
  Plugin plugin;
  plugin.path_ = path;
  plugin.entry_point =
      reinterpret_cast<DrovaneEntryPoint>(resolve<void>(handle, path, "entry_point"));
  plugin.help = reinterpret_cast<DrovaneHelp>(resolve<void>(handle, path, "help"));
  plugin.fuel_remaining = resolve<int64_t>(handle, path, "__fuel_remaining");
  plugin.runtime_signature = resolve<uint64_t>(handle, path, "__runtime_signature");
  plugin.total_memory_usage = resolve<int64_t>(handle, path, "__total_memory_usage");
  plugin.curr_memory_usage = resolve<int64_t>(handle, path, "__curr_memory_usage");
  plugin.max_memory_usage = resolve<int64_t>(handle, path, "__max_memory_usage");
  return plugin;
}

// Each load is whole, but the five are not one snapshot: a running plug-in may change some between
// loads.
MeteringGlobals Plugin::globals() const {
  return {__atomic_load_n(fuel_remaining, __ATOMIC_RELAXED),
          __atomic_load_n(runtime_signature, __ATOMIC_RELAXED),
          __atomic_load_n(total_memory_usage, __ATOMIC_RELAXED),
          __atomic_load_n(curr_memory_usage, __ATOMIC_RELAXED),
          __atomic_load_n(max_memory_usage, __ATOMIC_RELAXED)};
}

// No text and empty text stay distinct: the first has the marker capacity, the second its real
// capacity. "abc" with capacity 8 gives length 3, and the other five bytes are not written here.
DrovaneHyperparameterText place_text(const std::optional<std::string> &text, uint64_t capacity) {
  if (!text) return DrovaneHyperparameterText{DROVANE_NO_TEXT_CAPACITY, nullptr, 0};
  if (capacity < text->size()) throw std::invalid_argument("a text's capacity below its length");
  auto *bytes = static_cast<uint8_t *>(capacity == 0 ? nullptr : heap_allocate(capacity, 1));
  if (capacity != 0 && bytes == nullptr) throw std::bad_alloc();
  if (!text->empty()) std::memcpy(bytes, text->data(), text->size());
  return DrovaneHyperparameterText{capacity, bytes, text->size()};
}

CallResult call_entry_point(const Plugin &plugin, const DrovaneChallenge *challenge,
                            DrovaneHyperparameterText text, const CallOptions &options) {
  CallResult result;
  Recorder recorder{&options, &result, 0};
  DrovaneErrorValue error =
      plugin.entry_point(challenge, DrovaneSaveSolution{&recorder, kSaveSolutionOps.data()}, &text);
  result.success = error == 0;
  if (error != 0) {
    // A nonzero error is the address of an object whose first word points to its table of
    // operations.
    const auto *ops = *reinterpret_cast<const DrovaneErrorOps *const *>(error);
    uint64_t length = 0;
    const char *message = ops->message(reinterpret_cast<const void *>(error), &length);
    // The message is copied before the release, as its bytes may belong to the error object.
    result.error_message.assign(message, length);
    ops->release(reinterpret_cast<void *>(error));
  }
  return result;
}

CallResult call_entry_point(const Plugin &plugin, const DrovaneChallenge *challenge,
                            const std::optional<std::string> &hyperparameters,
                            const CallOptions &options) {
  // Leaves no spare room: capacity equals length.
  const uint64_t capacity = hyperparameters ? hyperparameters->size() : 0;
  return call_entry_point(plugin, challenge, place_text(hyperparameters, capacity), options);
}

}  // namespace orvel
