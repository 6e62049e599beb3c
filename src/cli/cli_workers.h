// Running the program itself as worker processes, and what Ctrl-C does.
//
// `shrink --out-dir` shrinks the maps in workers: this program started again with the run's
// options (`shrink --worker ...`), which takes one map at a time on its standard input and prints
// each map's result as one JSON document. Why this is safe where threads would not be: the core
// keeps one Scenario, one FileTable, one GameData and one Settings per process (the windowed
// program's model, which opens one map at a time), and a save changes them in place. A worker is
// a process of its own with its own copies, and it does one map after the other, as the windowed
// program does: each map starts from the settings' defaults and nothing of the map before is read
// (a test compares each map of a batch with the same map shrunk by a fresh process). It reads its
// input maps and the settings and listfiles, which nobody writes during the run, and writes only
// the output names it is given, chosen by the parent before any worker starts (distinct, new,
// never an input), and its own temporary files beside them. The parent shares nothing with the
// workers but their arguments and two pipes each, so no order of events between them can mix two
// maps. A worker serves many maps because starting the program and loading its game data cost
// about as much as shrinking a small map.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace shrinko2::cli {

// Ctrl-C (SIGINT) and SIGTERM, in the two roles a process of this program may have.
//
// A process that saves a map itself removes its temporary files (only those of this run, see
// common/safe_write.h) and ends at once with status 130; whatever it has not saved is not written.
void endOnInterrupt();
// What such a process prints when a signal ends it (a single map's --json document, so that
// one is printed whatever happens, and a line on standard error), given before the work starts.
void reportOnInterrupt(std::string standardOutput, std::string standardError);
// Once its map is saved (or has failed) such a process holds the signals back until it has
// reported what it did: a map saved is never reported as interrupted. A worker lets them through
// again (and so ends, if one came) before it waits for its next map.
void holdInterrupts();
void allowInterrupts();
// A process that runs workers only notes the signal: it stops starting workers, asks the running
// ones to end (they clean up as above), and reports what was done.
void noteInterrupts();
bool interrupted();

// What became of one task.
struct WorkerResult {
  bool started = false;
  bool reported = false;   // the worker printed the task's whole result
  int exitCode = -1;       // when not reported: the worker's exit status; -1 when a signal ended it
  int signal = 0;          // when not reported: the signal that ended the worker, or 0
  std::string output;      // what the worker printed for the task (standard error is not kept)
};

// The worker's side of the pipes: a task is a list of strings, each ended by a NUL byte, and a
// result is text ended by a NUL byte (JSON text holds none).
inline constexpr char kRecordEnd = '\0';
// Reads the next task of `fields` strings from standard input; false at its end (or a partial task).
bool readTask(std::size_t fields, std::vector<std::string>& task);
// Writes one task's result to standard output, ended as above, and flushes it.
void writeResult(const std::string& text);

// Whether this platform can run workers (POSIX processes); elsewhere the caller works alone.
bool workersAvailable();

// Starts at most `jobs` workers (`program` with `args`), gives each one task of `tasks` at a time
// on its standard input, and calls `finished(index, result)` as each task's result comes, in the
// order they come. A worker that ends in the middle of a task reports that task with its exit
// status, the temporary files it left beside the task's output (the task's last field) are
// removed, and a new worker takes the tasks left. Each worker gets a tag of its own for its
// temporary files' names (common/safe_write.h), so only files this run made are removed. After
// an interrupt no task is given out; the running workers are sent SIGTERM and their tasks still
// reported; tasks never given out are reported with started = false. Returns when every task has
// been reported.
void runWorkers(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::vector<std::string>>& tasks, int jobs,
                const std::function<void(std::size_t, const WorkerResult&)>& finished);

// The number of processors online, at least 1.
int processorCount();

}  // namespace shrinko2::cli
