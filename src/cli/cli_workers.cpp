#include "cli/cli_workers.h"

#include "map/safe_write.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace shrinko2::cli {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

// Both handlers do only what a signal handler may: unlink(), _Exit() and setting a flag.
void removeTemporariesAndEnd(int) {
  removeRegisteredTemporaries();
  std::_Exit(130);
}

void noteSignal(int) { interruptSeen = 1; }

void install(void (*handler)(int)) {
#if defined(_WIN32)
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
#else
  // Without SA_RESTART, so that a worker runner waiting in poll() wakes up to the signal.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace

void endOnInterrupt() { install(&removeTemporariesAndEnd); }

void holdInterrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
#else
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, nullptr);
#endif
}
void noteInterrupts() { install(&noteSignal); }
bool interrupted() { return interruptSeen != 0; }

int processorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

#if defined(_WIN32)

bool workersAvailable() { return false; }

void runWorkers(const std::string&, const std::vector<std::vector<std::string>>& tasks, int,
                const std::function<void(std::size_t, const WorkerResult&)>& finished) {
  for (std::size_t i = 0; i < tasks.size(); ++i) finished(i, WorkerResult{});
}

#else

bool workersAvailable() { return true; }

namespace {

struct Running {
  pid_t pid;
  int fd;  // the read end of the worker's standard output
  std::size_t index;
  std::string output;
};

// Starts one worker with its standard output on a pipe and its standard error discarded (its
// JSON result carries its messages). False when no process could be made.
bool startWorker(const std::string& program, const std::vector<std::string>& args, std::size_t index,
                 std::vector<Running>& running) {
  int fds[2];
  // Close-on-exec: no worker inherits another worker's pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  running.push_back({pid, fds[0], index, {}});
  return true;
}

WorkerResult collect(Running& worker) {
  close(worker.fd);
  int status = 0;
  while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  WorkerResult result;
  result.started = true;
  result.output = std::move(worker.output);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

void runWorkers(const std::string& program, const std::vector<std::vector<std::string>>& tasks, int jobs,
                const std::function<void(std::size_t, const WorkerResult&)>& finished) {
  std::vector<Running> running;
  std::size_t next = 0;
  bool told = false;
  const std::size_t most = static_cast<std::size_t>(jobs < 1 ? 1 : jobs);
  while (next < tasks.size() || !running.empty()) {
    if (interrupted()) {
      if (!told) {
        for (const Running& worker : running) kill(worker.pid, SIGTERM);
        told = true;
      }
      for (; next < tasks.size(); ++next) finished(next, WorkerResult{});
    }
    for (; !interrupted() && running.size() < most && next < tasks.size(); ++next)
      if (!startWorker(program, tasks[next], next, running)) finished(next, WorkerResult{});
    if (running.empty()) continue;

    std::vector<pollfd> fds;
    for (const Running& worker : running) fds.push_back({worker.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // a signal: look at the flag again
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(running[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        running[i].output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      const std::size_t index = running[i].index;
      const WorkerResult result = collect(running[i]);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      finished(index, result);
    }
  }
}

#endif

}  // namespace shrinko2::cli
