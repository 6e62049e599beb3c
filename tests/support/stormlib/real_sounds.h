// The sounds of the shared maps, taken out with StormLib, as samples for the wave codec tests and
// benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The samples and channel count of a 16-bit PCM sound with "fmt " right after "WAVE" (the layout
// an archive wants for wave compression), mono or stereo; false for anything else. A data chunk
// that runs past the end gives the samples present.
bool pcmOfWave(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pcm, int& channels);

// Calls `visit(map, name, pcm, channels)` for every such sound of every shared archive, map by map in
// sorted order, until it returns false.
void forEachRealSound(
    const std::function<bool(const std::filesystem::path& map, const std::string& name, const std::vector<std::uint8_t>& pcm, int channels)>& visit);

}  // namespace testsupport
