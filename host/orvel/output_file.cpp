// Opening, closing and, after a failure, removing a command's output file.
#include "host/orvel/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orvel {

namespace {

std::string reason() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

}  // namespace

OutputFile::OutputFile(const std::optional<std::string> &path) {
  if (!path) {
    file_ = stdout;
    name_ = "standard output";
    return;
  }
  named_ = true;
  name_ = *path;
  // fopen need not set errno under the C standard, so clearing it keeps an older error from being
  // named as the reason.
  errno = 0;
  file_ = std::fopen(path->c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error("cannot open " + name_ + " for writing: " + reason());
}

OutputFile::~OutputFile() {
  // The constructor throws when fopen fails, so file_ is an open stream here.
  if (closed_ || !named_) return;
  std::fclose(file_);
  std::remove(name_.c_str());
}

void OutputFile::close() {
  errno = 0;
  // ferror catches an earlier write that failed even though this last flush succeeds.
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  if (named_) {
    const bool closed = std::fclose(file_) == 0;
    // Set before the throw below, so that the destructor does not close the stream a second time.
    closed_ = true;
    if (!flushed || !closed) {
      // Taken before remove, which may overwrite errno.
      const std::string why = reason();
      std::remove(name_.c_str());
      throw std::runtime_error("cannot write " + name_ + ": " + why);
    }
    return;
  }
  closed_ = true;
  if (!flushed) throw std::runtime_error("cannot write " + name_ + ": " + reason());
}

}  // namespace orvel
