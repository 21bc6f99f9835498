/*
 * Forks a child that runs `ip netns exec` with its standard input and output on two pipes. A
 * reader thread cuts the output into lines, stores them under the mutex and wakes whoever waits
 * for a match. The same mutex guards the flag that says the child has been reaped, which decides
 * whether its pid may still be signalled. Teardown kills and reaps the child first, then closes
 * its input and joins the reader.
 */
#include "platform/netns_testing/namespace_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace qv::testing {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::chrono::milliseconds kReapPoll{10};

}  // namespace

NamespaceProcess::NamespaceProcess(const std::string& ns, const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& errorFile) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these descriptors out of other programs the test starts; a stray copy of
  // the write end would keep the reader from seeing end of file. The dup2 copies in the child do
  // not carry the flag.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  std::vector<std::string> words{"ip", "netns", "exec", ns, program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The argument list is built before the fork because another thread may hold the allocator's
  // lock at that moment, and the child would then hang on its first allocation. The pointers in
  // argv refer to the strings in words.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    if (!errorFile.empty()) {
      const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
    }
    ::execvp("ip", argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (child < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return;
  }
  pid_ = child;
  input_ = toChild[1];
  reader_ = std::thread([this, fd = fromChild[0]] { readOutput(fd); });
}

NamespaceProcess::~NamespaceProcess() {
  if (pid_ > 0) {
    {
      std::lock_guard lock(mutex_);
      // Until waitpid collects the child its pid cannot be reused, so checking the flag under the
      // lock keeps the signal from hitting an unrelated process.
      if (!reaped_) ::kill(pid_, SIGKILL);
    }
    waitForExit(std::chrono::milliseconds::max());
  }
  if (input_ >= 0) ::close(input_);
  if (reader_.joinable()) reader_.join();
}

bool NamespaceProcess::send(const std::string& line) {
  if (input_ < 0) return false;
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(input_, text.data() + sent, text.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void NamespaceProcess::signal(int number) {
  std::lock_guard lock(mutex_);
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

std::optional<int> NamespaceProcess::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  // Adding the maximum to now() would overflow, so that value stands for no deadline.
  const auto end = limit == std::chrono::milliseconds::max()
                       ? std::chrono::steady_clock::time_point::max()
                       : std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (reaped_) return std::nullopt;
      int status = 0;
      // Polling without blocking keeps the lock short, so signal() and the reader can get in
      // between rounds.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        // A death by signal is reported the shell's way: SIGKILL, number 9, gives 137. The status
        // is handed out once; later calls answer none.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (done < 0) {
        reaped_ = true;
        return std::nullopt;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(kReapPoll);
  }
}

std::optional<std::size_t> NamespaceProcess::waitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit,
    std::size_t from) {
  std::unique_lock lock(mutex_);
  // Keeps its place across wake-ups, so a line already rejected is not tested again. The predicate
  // runs with the mutex held and must not call lines() or lineCount(), which would deadlock.
  std::size_t next = from;
  std::optional<std::size_t> hit;
  changed_.wait_for(lock, limit, [&] {
    for (; next < lines_.size(); ++next) {
      if (match(lines_[next])) {
        hit = next;
        return true;
      }
    }
    return ended_;
  });
  if (!hit) {
    for (; next < lines_.size(); ++next) {
      if (match(lines_[next])) return next;
    }
  }
  return hit;
}

std::vector<std::string> NamespaceProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t NamespaceProcess::lineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void NamespaceProcess::readOutput(int fd) {
  std::string pending;
  std::array<char, kReadChunk> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t end;
    // A read may end in mid-line: "ab\ncd" stores "ab" and keeps "cd" until its newline or the end
    // of output arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace qv::testing
