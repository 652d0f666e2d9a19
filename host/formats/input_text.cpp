// Whole-input reading with the compression told by content.
#include "host/formats/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/formats/decompression.h"
#include "host/formats/input_error.h"

namespace orvel::formats {

namespace {

// A regular file is read into a buffer of its size (and one byte more, to see it end), so that
// a 2 GB instance takes 2 GB and not the 4 GiB that doubling would reach; pipes and files that
// grow while read fall back to doubling.
std::string read_descriptor(int fd, const std::string &name) {
  std::string bytes;
  size_t used = 0;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  bytes.resize(regular ? static_cast<size_t>(info.st_size) + 1 : size_t{1} << 20);
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_in(name, std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

bool starts_with_byte_order_mark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF";
}

std::string display_name(const std::string &path) { return path == "-" ? "standard input" : path; }

std::string read_input(const std::string &path, std::size_t max_decompressed) {
  std::string name = display_name(path);
  if (path == "-")
    return decompress_if_compressed(read_descriptor(STDIN_FILENO, name), name, max_decompressed);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_in(name, std::string("cannot open: ") + std::strerror(errno));
  std::string bytes;
  try {
    bytes = read_descriptor(fd, name);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return decompress_if_compressed(std::move(bytes), name, max_decompressed);
}

std::string decompress_if_compressed(std::string bytes, const std::string &name,
                                     std::size_t max_decompressed) {
  const Compression compression = compression_of(bytes);
  if (compression == Compression::none) return bytes;
  try {
    return decompress(bytes, compression, max_decompressed);
  } catch (const DecompressionLimitError &error) {
    throw InputLimitError(name + ": " + error.what());
  } catch (const DecompressionError &error) {
    fail_in(name, error.what());
  }
}

}  // namespace orvel::formats
