// What Ctrl-C (SIGINT) and SIGTERM do to the program.
//
// A run of one map removes its temporary files from the signal handler and ends at once. A
// batch (`shrink --out-dir`) shrinks its maps on threads of this process, which cannot be
// stopped midway: the handler only notes the signal, no map starts afterwards, and the run stops
// every write (common/safe_write.h stopWriting) before it reports, so a map still being
// compressed can never be written after the run said it was interrupted.
#pragma once

#include <string>

namespace shrinko2::cli {

// Ctrl-C (SIGINT) and SIGTERM, in the two roles a process of this program may have.
//
// A run of one map removes its temporary files (only those of this run, see common/safe_write.h)
// and ends at once with status 130; whatever it has not saved is not written.
void endOnInterrupt();
// What such a run prints when a signal ends it (a single map's --json document, so that
// one is printed whatever happens, and a line on standard error), given before the work starts.
void reportOnInterrupt(std::string standardOutput, std::string standardError);
// Once its map is saved (or has failed) such a run holds the signals back until it has
// reported what it did: a map saved is never reported as interrupted.
void holdInterrupts();
void allowInterrupts();
// A batch only notes the signal (on whichever thread it comes): it starts no further map, stops
// the writes of the maps at work and reports what was done.
void noteInterrupts();
bool interrupted();

// The number of processors online, at least 1.
int processorCount();

}  // namespace shrinko2::cli
