// For tests of what X11 does to a process (Linux): a private Xvfb, and cases that run in a
// child process of their own, so that a crash or an exit fails the case, not the suite.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace glimmerax::test {

// Xvfb on a display number it picks itself. Display() is empty when it did not start (not
// installed): the caller skips.
class TPrivateXServer {
 public:
  TPrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    Pid_ = fork();
    if (Pid_ == 0) {
      // Gone with the test program, also when that crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (Pid_ > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) Display_ = ":" + number;
  }
  ~TPrivateXServer() {
    // A child that exits through exit() (Xlib's error handler does) must not stop it.
    if (Pid_ <= 0 || getpid() != Owner_) return;
    kill(Pid_, SIGTERM);
    waitpid(Pid_, nullptr, 0);
  }
  TPrivateXServer(const TPrivateXServer&) = delete;
  TPrivateXServer& operator=(const TPrivateXServer&) = delete;

  const std::string& Display() const noexcept { return Display_; }

 private:
  const pid_t Owner_ = getpid();
  pid_t Pid_ = -1;
  std::string Display_;
};

// Runs `body` in a forked child. The body answers what went wrong, or an empty text. Returns
// an empty text when the body answered so and the child exited 0; otherwise the answer, or
// how the child ended instead (a signal, an exit of its own, a hang past the timeout).
inline std::string RunInChild(const std::function<std::string()>& body,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    if (answer.empty()) answer = "ok";
    const ssize_t written = write(fds[1], answer.data(), answer.size());
    // Exit handlers belong to the parent's test program.
    _exit(written == static_cast<ssize_t>(answer.size()) && answer == "ok" ? 0 : 1);
  }
  close(fds[1]);
  std::string answer;
  bool hung = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      hung = true;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (hung) return "the child hung (killed after the timeout)";
  if (WIFSIGNALED(status)) {
    return "the child was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (answer == "ok" && code == 0) return {};
  if (answer.empty())
    return "the child exited with " + std::to_string(code) + " before it finished";
  return answer;
}

// For the bodies of RunInChild: answers the failed condition and its line.
#define GLIMMERAX_CHILD_CHECK(condition)                                             \
  do {                                                                               \
    if (!(condition))                                                                \
      return std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #condition; \
  } while (false)

}  // namespace glimmerax::test
