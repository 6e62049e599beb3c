// Running the program itself as worker processes, and what Ctrl-C does.
//
// `shrink --out-dir` shrinks each map in a worker: this program started again on that one map
// (`shrink IN OUT --json ...`), which prints its result as one JSON document. Why this is safe
// where threads would not be: the core keeps one Scenario, one FileTable, one GameData and one
// Settings per process (the windowed program's model, which opens one map at a time), and a save
// changes them in place. A worker is a process of its own with its own copies; it reads its input
// map and the settings and listfiles, which nobody writes during the run, and writes only its own
// output name, chosen by the parent before any worker starts (distinct, new, never an input), and
// its own temporary file beside it. The parent shares nothing with the workers but their
// arguments and their standard output, so no order of events between them can mix two maps.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace shrinko2::cli {

// Ctrl-C (SIGINT) and SIGTERM, in the two roles a process of this program may have.
//
// A process that saves a map itself removes its temporary files (only those of this run, see
// map/safe_write.h) and ends at once with status 130; whatever it has not saved is not written.
void endOnInterrupt();
// Once its map is saved (or has failed) such a process holds the signals back until it ends, so
// that it always reports what it did: a map saved is never reported as interrupted.
void holdInterrupts();
// A process that runs workers only notes the signal: it stops starting workers, asks the running
// ones to end (they clean up as above), and reports what was done.
void noteInterrupts();
bool interrupted();

struct WorkerResult {
  bool started = false;
  int exitCode = -1;       // the worker's exit status; -1 when a signal ended it
  int signal = 0;          // the signal that ended it, or 0
  std::string output;      // its standard output (standard error is not kept)
};

// Whether this platform can run workers (POSIX processes); elsewhere the caller works alone.
bool workersAvailable();

// Runs `program` once per argument list of `tasks`, at most `jobs` at a time, and calls
// `finished(index, result)` as each ends, in the order they end. After an interrupt no task is
// started; the running ones are sent SIGTERM and still reported; tasks never started are
// reported with started = false. Returns when every task has been reported.
void runWorkers(const std::string& program, const std::vector<std::vector<std::string>>& tasks, int jobs,
                const std::function<void(std::size_t, const WorkerResult&)>& finished);

// The number of processors online, at least 1.
int processorCount();

}  // namespace shrinko2::cli
