#include "support/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace testsupport {

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Child start(const std::vector<std::string>& argv, bool ownGroup) {
  Child child;
  int out[2], err[2];
  if (argv.empty() || pipe(out) != 0) return child;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return child;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (ownGroup && pid > 0) setpgid(pid, pid);  // both sides, so the group exists before any signal
  close(out[1]);
  close(err[1]);
  child.pid = pid;
  child.out = out[0];
  child.err = err[0];
  return child;
}

// Reads what is ready on the two pipes; false once both have ended.
bool drain(Child& child, SplitResult& result, int timeoutMs) {
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  int open = 0;
  for (const pollfd& f : fds) open += f.fd >= 0 ? 1 : 0;
  if (open == 0) return false;
  if (poll(fds, 2, timeoutMs) <= 0) return true;
  std::string* into[2] = {&result.out, &result.err};
  int* ends[2] = {&child.out, &child.err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fds[i].fd);
      *ends[i] = -1;
    }
  }
  return true;
}

int finish(Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

SplitResult runSplit(const std::vector<std::string>& argv) {
  SplitResult result;
  Child child = start(argv, false);
  if (child.pid < 0) return result;
  while (drain(child, result, -1)) {
  }
  result.exitCode = finish(child);
  return result;
}

SplitResult runAndSignal(const std::vector<std::string>& argv, int signal, const std::function<bool()>& ready) {
  SplitResult result;
  Child child = start(argv, true);
  if (child.pid < 0) return result;
  bool sent = false;
  while (drain(child, result, 5)) {
    if (!sent && ready()) {
      kill(-child.pid, signal);
      sent = true;
    }
  }
  result.exitCode = finish(child);
  return result;
}

SplitResult runUnprivileged(const std::vector<std::string>& argv, bool& possible) {
  possible = true;
  if (geteuid() != 0) return runSplit(argv);
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    possible = false;
    return {};
  }
  std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return runSplit(wrapped);
}

}  // namespace testsupport
