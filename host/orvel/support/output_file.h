// OutputFile: the destination of a command's output, a named file or standard output, written
// with a check of every write.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "challenges/satisfiability/text_output.h"

namespace orvel {

// Writing the output failed; the message names the destination and the system's reason
// ("cannot write results.jsonl: No space left on device").
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit status of a command whose output could not be written.
inline constexpr int kExitOutputFailed = 7;

// Nothing that existed before orvel opened it is ever removed or replaced: an existing path is
// written in place (truncated, or appended to), and only a regular file that this object
// created itself can be removed after a failure, and only when asked to (discard_created).
class OutputFile {
 public:
  enum class Mode { truncate, append };

  // `path` absent is standard output. Throws UsageError when the file cannot be opened.
  explicit OutputFile(const std::optional<std::string> &path, Mode mode = Mode::truncate);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  // What a message calls this destination: the file name, or "standard output".
  const std::string &name() const { return name_; }

  // Writes all of `text`; throws OutputError with the errno's message when it cannot.
  void write(std::string_view text);
  // A text sink over write(), for the writers of the challenge forms.
  orvel_challenges::satisfiability::TextSink &sink() { return sink_; }

  // Closes a named file, throwing OutputError when the system reports a failure there.
  void close();
  // After a failure: removes the file if this object created it and it is still the same
  // regular file; otherwise leaves it as it is. Closes the file first.
  void discard_created();

 private:
  class Sink final : public orvel_challenges::satisfiability::TextSink {
   public:
    explicit Sink(OutputFile &file) : file_(file) {}
    void write(const char *data, std::size_t size) override {
      file_.write(std::string_view(data, size));
    }

   private:
    OutputFile &file_;
  };

  int fd_ = -1;
  std::string name_;
  bool named_ = false;
  bool created_ = false;  // this object made the file (it did not exist before)
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Sink sink_{*this};
};

}  // namespace orvel
