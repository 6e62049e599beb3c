// A map read from standard input and written to standard output, as "-" and --stdout give them:
// the map goes through a private folder of its own, since the save writes files.
#pragma once

#include "map/shrink_job.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shrinko2::cli {

// A new, empty folder of this process in the system's temporary folder, removed with everything
// in it when the object goes. path() is empty when none could be made (`problem` says why).
class StagingFolder {
public:
  StagingFolder();
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  const std::string& problem() const { return problem_; }

private:
  std::filesystem::path path_;
  std::string problem_;
};

// All of standard input, read as binary; a stream longer than `maxBytes` is refused.
InputFile readStandardInput(std::uint64_t maxBytes);

// Writes `bytes` to standard output as binary; false with `error` set when that fails.
bool writeStandardOutput(const std::vector<std::uint8_t>& bytes, std::string& error);

// True when standard output is a terminal (a map is never written to one).
bool standardOutputIsTerminal();

}  // namespace shrinko2::cli
