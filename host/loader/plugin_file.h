// A plug-in as a host that never loads it knows it: its file, opened once and read as bytes. The
// host learns from the file's dynamic symbol table that it exports the seven names of the binary
// interface and what __fuel_remaining holds before any code runs, and keeps the file open so
// that a child process loads exactly that file (not one put in its place since).
//
// Loading a shared object runs its constructors, which could rewrite any function of the
// process that loads it; reading it runs nothing of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvel {

class PluginFile {
 public:
  // Opens and reads `path`. A name without a slash is looked for as the dynamic loader looks for
  // one (LD_LIBRARY_PATH, then the system's library directories). Throws PluginLoadError (from
  // plugin_loader.h) naming the path when the file cannot be read, is no shared object of this
  // machine, or lacks one of the names.
  static PluginFile open(const std::string &path);

  // The name as given (what messages show).
  const std::string &path() const { return path_; }
  // The file, read-only and closed on exec; every copy shares it.
  int descriptor() const { return *descriptor_; }
  // __fuel_remaining as the file initialises it.
  int64_t initial_fuel() const { return initial_fuel_; }
  // Where __fuel_remaining lies from the start of the file's first mapping (offset 0) in a
  // process that loaded it, and the file's device and inode, to find that mapping.
  uint64_t fuel_offset() const { return fuel_offset_; }
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

 private:
  std::string path_;
  std::shared_ptr<const int> descriptor_;
  int64_t initial_fuel_ = 0;
  uint64_t fuel_offset_ = 0;
  uint64_t device_ = 0, inode_ = 0;
};

// The name the child hands to the dynamic loader for the file open at `descriptor`: its
// /proc/self/fd entry, which opens that very file.
std::string plugin_descriptor_path(int descriptor);

}  // namespace orvel
