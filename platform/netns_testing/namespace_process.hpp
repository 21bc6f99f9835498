#pragma once
// A program run inside one network namespace (`ip netns exec`, which also gives it the
// namespace's own /sys), with its standard input and output on pipes: a test writes command
// lines and waits for the lines the program prints. Ended with SIGKILL when the object goes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class NamespaceProcess {
 public:
  // Standard error goes to `errorFile` when given, else it is inherited.
  NamespaceProcess(const std::string& ns, const std::string& program,
                   const std::vector<std::string>& arguments, const std::string& errorFile = {});
  ~NamespaceProcess();
  NamespaceProcess(const NamespaceProcess&) = delete;
  NamespaceProcess& operator=(const NamespaceProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line to the program's standard input; false when it can no longer read.
  bool send(const std::string& line);
  void signal(int number);
  // Waits for the end of the program (after a signal, say); its exit status or none.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

  // The first line printed since the start (or since `from`, an index into lines()) that
  // satisfies `match`; none when `limit` passes first. Answers the line's index.
  std::optional<std::size_t> waitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds limit, std::size_t from = 0);
  std::vector<std::string> lines() const;
  std::size_t lineCount() const;

 private:
  void readOutput(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  bool reaped_ = false;
};

}  // namespace qv::testing
