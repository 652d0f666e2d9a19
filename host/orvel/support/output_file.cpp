// Opening with O_EXCL first tells a file orvel creates from one that was there before; writes go
// straight to the descriptor, so that each failure is seen where it happens, with its errno.
#include "host/orvel/support/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/orvel/support/usage_error.h"

namespace orvel {

OutputFile::OutputFile(const std::optional<std::string> &path, Mode mode) {
  if (!path) {
    fd_ = STDOUT_FILENO;
    name_ = "standard output";
    return;
  }
  named_ = true;
  name_ = *path;
  const int flags = O_WRONLY | O_CLOEXEC | (mode == Mode::append ? O_APPEND : 0);
  fd_ = ::open(path->c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd_ >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd_ = ::open(path->c_str(), flags | (mode == Mode::truncate ? O_TRUNC : 0));
  }
  if (fd_ < 0) throw UsageError("cannot open " + name_ + " for writing: " + std::strerror(errno));
  struct stat status {};
  if (::fstat(fd_, &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

OutputFile::~OutputFile() {
  if (named_ && fd_ >= 0) ::close(fd_);
}

void OutputFile::write(std::string_view text) {
  if (fd_ < 0) throw OutputError("cannot write " + name_ + ": it is closed");
  // A write that fails part-way (a full disk, `ulimit -f`) is cut back to where it started, so
  // that a file of lines never ends in a part of one.
  const off_t start = named_ ? ::lseek(fd_, 0, SEEK_END) : -1;
  const auto fail = [&](const std::string &reason) {
    if (start >= 0) (void)::ftruncate(fd_, start);
    throw OutputError("cannot write " + name_ + ": " + reason);
  };
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
    }
    if (written == 0) fail("the system took no bytes");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void OutputFile::close() {
  if (!named_ || fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    throw OutputError("cannot write " + name_ + ": " + std::strerror(errno));
}

void OutputFile::discard_created() {
  if (named_ && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!created_) return;
  created_ = false;
  // Only the file this object made: not a path that another program has put there since.
  struct stat status {};
  if (::lstat(name_.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_dev != device_ || status.st_ino != inode_)
    return;
  ::unlink(name_.c_str());
}

}  // namespace orvel
