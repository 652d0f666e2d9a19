// OutputFile: the destination of a command's text output, a named file or standard output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace orvel {

// A file given by name is created (or truncated) on open and removed again unless close()
// succeeds, so that a failed run leaves no partial output behind. Standard output is used
// when no name is given.
class OutputFile {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit OutputFile(const std::optional<std::string> &path);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  std::FILE *stream() const { return file_; }
  // What a message calls this destination: the file name, or "standard output".
  const std::string &name() const { return name_; }

  // Flushes and closes; throws std::runtime_error when the data cannot be written.
  void close();

 private:
  std::FILE *file_ = nullptr;
  std::string name_;
  bool named_ = false;
  bool closed_ = false;
};

}  // namespace orvel
