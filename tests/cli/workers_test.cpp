// The worker runner of `shrink --out-dir`, with small bash scripts as workers: each task's
// result comes back once, whatever the workers do.
#include "cli/cli_workers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

using shrinko2::cli::WorkerResult;

// A worker that answers "A+B" to the task (A, B), ends by SIGKILL on the task "die", ends with
// status 3 on "quit", and prints half a result before it dies on "half".
const char* const kScript = R"(
while IFS= read -r -d '' a && IFS= read -r -d '' b; do
  case "$a" in
    die) kill -KILL $$ ;;
    quit) exit 3 ;;
    half) printf 'half of'; kill -KILL $$ ;;
  esac
  printf '%s+%s\0' "$a" "$b"
done
)";

std::map<std::size_t, WorkerResult> run(const std::string& program, const std::vector<std::vector<std::string>>& tasks,
                                        int jobs) {
  std::map<std::size_t, WorkerResult> results;
  shrinko2::cli::runWorkers(program, {"-c", kScript}, tasks, jobs, [&](std::size_t i, const WorkerResult& r) {
    EXPECT_FALSE(results.count(i)) << "task " << i << " reported twice";
    results[i] = r;
  });
  EXPECT_EQ(results.size(), tasks.size());
  return results;
}

TEST(Workers, EveryTaskIsReportedOnceAndAWorkerThatEndsIsReplaced) {
  const std::vector<std::vector<std::string>> tasks = {
      {"a", "1"}, {"die", "2"}, {"b", "3"}, {"quit", "4"}, {"c", "5"}, {"half", "6"}, {"d e\nf", "7"}};
  for (const int jobs : {1, 2, 3, 8}) {
    SCOPED_TRACE(jobs);
    std::map<std::size_t, WorkerResult> results = run("/bin/bash", tasks, jobs);
    for (const std::size_t done : {0u, 2u, 4u, 6u}) {
      EXPECT_TRUE(results[done].started);
      EXPECT_TRUE(results[done].reported) << done;
      EXPECT_EQ(results[done].output, tasks[done][0] + "+" + tasks[done][1]);
    }
    EXPECT_FALSE(results[1].reported);
    EXPECT_EQ(results[1].signal, SIGKILL);
    EXPECT_FALSE(results[3].reported);
    EXPECT_EQ(results[3].exitCode, 3);
    EXPECT_EQ(results[3].signal, 0);
    EXPECT_FALSE(results[5].reported);
    EXPECT_EQ(results[5].output, "half of");
  }
}

TEST(Workers, AProgramThatCannotRunFailsEachTaskOnceAndTheRunEnds) {
  const std::vector<std::vector<std::string>> tasks = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  std::map<std::size_t, WorkerResult> results = run("/nonexistent/shrinko2-worker", tasks, 2);
  for (const auto& [index, r] : results) {
    EXPECT_FALSE(r.reported) << index;
    // Started (the process was made) and ended with exec's failure status.
    if (r.started) {
      EXPECT_EQ(r.exitCode, 127) << index;
    }
  }
}

}  // namespace
