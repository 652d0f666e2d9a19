// What a file is, for telling whether it was replaced or rewritten: device, inode, size and
// modification time. A batch checks its plug-in's file against the identity taken at load
// before every run, since a run forked after the file changed is not a run of what was tested.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace orvel {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileIdentity &other) const;
};

// The identity of the file `path` names (following links); no value when it cannot be read.
std::optional<FileIdentity> identity_of(const std::string &path);

// What a call's outcome says when the plug-in file `path` changed while the call ran: a file
// overwritten in place under a running call can crash it (SIGBUS).
std::string plugin_changed_note(const std::string &path);

}  // namespace orvel
