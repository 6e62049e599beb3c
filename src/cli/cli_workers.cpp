#include "cli/cli_workers.h"

#include "common/safe_write.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace shrinko2::cli {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

// What a process ended by a signal prints (see reportOnInterrupt), made before the signal can come.
std::string interruptOutput;
std::string interruptError;

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
#if defined(_WIN32)
    const int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Both handlers do only what a signal handler may: unlink(), write(), _Exit() and setting a flag.
void removeTemporariesAndEnd(int) {
  removeRegisteredTemporaries();
  writeAll(2, interruptError);
  writeAll(1, interruptOutput);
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

void reportOnInterrupt(std::string standardOutput, std::string standardError) {
  holdInterrupts();  // the handler never reads a text being replaced
  interruptOutput = std::move(standardOutput);
  interruptError = std::move(standardError);
  allowInterrupts();
}

#if !defined(_WIN32)
namespace {

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) SIGINT and SIGTERM for this thread.
void maskInterrupts(int how) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigprocmask(how, &held, nullptr);
}

}  // namespace
#endif

void holdInterrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
#else
  maskInterrupts(SIG_BLOCK);
#endif
}

// On Windows the handler installed next (endOnInterrupt) replaces the ignoring one.
void allowInterrupts() {
#if !defined(_WIN32)
  maskInterrupts(SIG_UNBLOCK);
#endif
}

void noteInterrupts() { install(&noteSignal); }
bool interrupted() { return interruptSeen != 0; }

int processorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

bool readTask(std::size_t fields, std::vector<std::string>& task) {
  task.assign(fields, std::string());
  for (std::string& field : task) {
    // A field the input ends in before its NUL byte is not a task.
    if (!std::getline(std::cin, field, kRecordEnd) || std::cin.eof()) return false;
  }
  return true;
}

void writeResult(const std::string& text) {
  std::cout << text << kRecordEnd;
  std::cout.flush();
}

#if defined(_WIN32)

bool workersAvailable() { return false; }

void runWorkers(const std::string&, const std::vector<std::string>&, const std::vector<std::vector<std::string>>& tasks,
                int, const std::function<void(std::size_t, const WorkerResult&)>& finished) {
  for (std::size_t i = 0; i < tasks.size(); ++i) finished(i, WorkerResult{});
}

#else

bool workersAvailable() { return true; }

namespace {

constexpr std::size_t noTask = static_cast<std::size_t>(-1);

struct Worker {
  pid_t pid;
  int in;   // the write end of its standard input, -1 once closed
  int out;  // the read end of its standard output
  std::size_t task = noTask;  // the task it is doing
  std::string output;         // what it printed since its last whole result
  std::string tag;            // the tag of its temporary files' names (common/safe_write.h)
};

// This process's environment with the temporary-name tag of a worker in it, made before fork():
// the child only executes the program.
std::vector<std::string> workerEnvironment(const std::string& tag) {
  const std::string key = std::string(kTemporaryTagVariable) + "=";
  std::vector<std::string> variables;
  for (char** v = ::environ; v && *v; ++v)
    if (std::strncmp(*v, key.c_str(), key.size()) != 0) variables.emplace_back(*v);
  variables.push_back(key + tag);
  return variables;
}

void closeInput(Worker& worker) {
  if (worker.in >= 0) close(worker.in);
  worker.in = -1;
}

// Starts one worker with its standard input and output on pipes and its standard error
// discarded (its JSON results carry its messages). False when no process could be made.
bool startWorker(const std::string& program, const std::vector<std::string>& args, std::vector<Worker>& workers) {
  // Close-on-exec: no worker inherits another worker's pipes (an inherited write end of a
  // standard input would keep that worker from ever seeing its end).
  int toWorker[2];
  int fromWorker[2];
  if (pipe2(toWorker, O_CLOEXEC) != 0) return false;
  if (pipe2(fromWorker, O_CLOEXEC) != 0) {
    close(toWorker[0]);
    close(toWorker[1]);
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string tag = newTemporaryTag();
  std::vector<std::string> variables = workerEnvironment(tag);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toWorker[0], STDIN_FILENO);
    dup2(fromWorker[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);  // the parent ignores it while it runs workers; a worker must not
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(toWorker[0]);
  close(fromWorker[1]);
  if (pid < 0) {
    close(toWorker[1]);
    close(fromWorker[0]);
    return false;
  }
  workers.push_back(Worker{pid, toWorker[1], fromWorker[0], noTask, {}, tag});
  return true;
}

// Writes a task to a worker's standard input; false when the worker is gone.
bool giveTask(Worker& worker, const std::vector<std::string>& task) {
  std::string record;
  for (const std::string& field : task) {
    record += field;
    record += kRecordEnd;
  }
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = write(worker.in, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for a worker whose output has ended; what became of its task, if it had one.
WorkerResult collect(Worker& worker) {
  closeInput(worker);
  close(worker.out);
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

void runWorkers(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::vector<std::string>>& tasks, int jobs,
                const std::function<void(std::size_t, const WorkerResult&)>& finished) {
  // A worker that ends while it is being given a task must not end this process too.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGPIPE, &ignore, &before);

  std::vector<Worker> workers;
  std::size_t next = 0;
  bool told = false;
  const std::size_t most = static_cast<std::size_t>(jobs < 1 ? 1 : jobs);
  // Gives `worker` the next task, or, when none is left, its end of input (it then ends by itself).
  const auto feed = [&](Worker& worker) {
    if (interrupted() || next >= tasks.size()) {
      closeInput(worker);
      return;
    }
    worker.task = next++;
    // A worker gone before it took the task reports it as a failure when it is collected: each
    // task is given out once, so no worker that cannot start can hold the run up.
    if (!giveTask(worker, tasks[worker.task])) closeInput(worker);
  };

  while (next < tasks.size() || !workers.empty()) {
    if (interrupted()) {
      if (!told) {
        for (Worker& worker : workers) {
          kill(worker.pid, SIGTERM);
          closeInput(worker);
        }
        told = true;
      }
      for (; next < tasks.size(); ++next) finished(next, WorkerResult{});
    }
    for (Worker& worker : workers)
      if (worker.task == noTask && worker.in >= 0) feed(worker);
    while (!interrupted() && workers.size() < most && next < tasks.size()) {
      if (startWorker(program, args, workers)) {
        feed(workers.back());
      } else {
        finished(next++, WorkerResult{});
      }
    }
    if (workers.empty()) continue;

    std::vector<pollfd> fds;
    for (const Worker& worker : workers) fds.push_back({worker.out, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;  // a signal: look at the flag again
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& worker = workers[i];
      char buffer[65536];
      const ssize_t got = read(worker.out, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        worker.output.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = worker.output.find(kRecordEnd);
        if (end != std::string::npos && worker.task != noTask) {
          WorkerResult result;
          result.started = true;
          result.reported = true;
          result.output = worker.output.substr(0, end);
          worker.output.erase(0, end + 1);
          const std::size_t task = worker.task;
          worker.task = noTask;
          finished(task, result);
        }
        continue;
      }
      const std::size_t task = worker.task;
      const std::string tag = worker.tag;
      const WorkerResult result = collect(worker);
      workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
      if (task == noTask) continue;
      // A worker that ended in the middle of a map (killed, say) could not remove its temporary
      // file: it lies beside the task's output, named with the worker's tag.
      if (!tasks[task].empty())
        removeTemporariesOf(std::filesystem::path(tasks[task].back()).parent_path(), tag);
      finished(task, result);
    }
  }
  sigaction(SIGPIPE, &before, nullptr);
}

#endif

}  // namespace shrinko2::cli
