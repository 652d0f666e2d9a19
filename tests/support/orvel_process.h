// Running the built orvel executable from a test: a scratch directory per test, the command run
// through the shell with its output captured, and small file helpers.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvel_test {

struct ProcessResult {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool file_exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The text with every run of spaces made one, to read aligned tables.
inline std::string squeezed(const std::string &text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// A fresh directory under /tmp, removed with everything in it when the object goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string &name) {
    std::string pattern = "/tmp/" + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  ~ScratchDirectory() {
    if (!path_.empty()) (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }

  bool created() const { return !path_.empty(); }
  std::string path(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `executable` with the arguments (each single-quoted; none may hold a quote) and standard
// input from `input`, capturing both outputs in files of `scratch`. `environment` is prefixed
// to the command as shell assignments.
inline ProcessResult run_process(const ScratchDirectory &scratch, const std::string &executable,
                                 const std::vector<std::string> &arguments,
                                 const std::string &input = "/dev/null",
                                 const std::string &environment = "") {
  std::string command = environment + (environment.empty() ? "'" : " '") + executable + "'";
  for (const std::string &argument : arguments) command += " '" + argument + "'";
  command +=
      " <'" + input + "' >'" + scratch.path("stdout") + "' 2>'" + scratch.path("stderr") + "'";
  const int raw = std::system(command.c_str());
  ProcessResult run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(scratch.path("stdout"));
  run.err = read_file(scratch.path("stderr"));
  return run;
}

}  // namespace orvel_test
