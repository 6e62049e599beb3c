#include "cli/cli_interrupt.h"

#include "common/safe_write.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace shrinko2::cli {

namespace {

// Set by a handler on any thread, read by the others: a lock-free atomic is safe in both roles.
std::atomic<int> interruptSeen{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

void noteSignal(int) { interruptSeen.store(1); }

void install(void (*handler)(int)) {
#if defined(_WIN32)
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
#else
  // SA_RESTART: the threads of a batch go on reading and writing through a signal that only
  // set the flag.
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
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
bool interrupted() { return interruptSeen.load() != 0; }

int processorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace shrinko2::cli
