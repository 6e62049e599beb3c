// Running the program under test the ways a user does: with its standard output apart from its
// standard error (JSON must stand alone on standard output), and stopped by a signal midway, as
// Ctrl-C at a terminal stops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct SplitResult {
  int exitCode = -1;  // -1 when a signal ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs argv (no shell) and keeps its two outputs apart.
SplitResult runSplit(const std::vector<std::string>& argv);

// Runs argv in a process group of its own, calls `ready()` every few milliseconds until it returns
// true (or the program ends), then sends `signal` to the whole group, as a terminal's Ctrl-C
// reaches every process of the foreground job, and waits for the program to end.
SplitResult runAndSignal(const std::vector<std::string>& argv, int signal, const std::function<bool()>& ready);

// Runs argv as the unprivileged user "nobody" when the tests run as root (file permissions do not
// stop root); as it is otherwise. False in `possible` when that cannot be done here.
SplitResult runUnprivileged(const std::vector<std::string>& argv, bool& possible);

}  // namespace testsupport
