// stat(2) of the path, so that both a rename over it and a write into it show.
#include "host/orvel/support/file_identity.h"

#include <sys/stat.h>

namespace orvel {

bool FileIdentity::operator==(const FileIdentity &other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileIdentity> identity_of(const std::string &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

std::string plugin_changed_note(const std::string &path) {
  return "the plug-in file " + path +
         " changed while the call ran (overwritten in place?), which can crash the call; its "
         "outcome is not one of the file that was loaded";
}

}  // namespace orvel
