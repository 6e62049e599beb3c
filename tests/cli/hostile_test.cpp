// Hostile files: every file of ../shared/hostile, the project's own rebuilt copies of those cases,
// and systematically damaged copies of shared maps go through `shrinko2 shrink` and
// `shrinko2 mpq list` as programs. Each run must end (within the test's timeout), stay under a
// stated peak memory measured with getrusage on the child, exit with a documented status, and
// leave no output file unless it succeeded.
#include "support/hostile_fixtures.h"
#include "support/shared_data.h"

#include "mpq/crypto.h"
#include "mpq/format.h"
#include "mpq/reader.h"
#include "mpq/writer.h"
#include "scenario/sample_scenario.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The stated bound: 256 MiB for the program as shipped. A sanitized build adds its own shadow
// memory and allocator bookkeeping, so there the bound is doubled.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKib = 512 * 1024;
#else
constexpr long kPeakBoundKib = 256 * 1024;
#endif

struct MeasuredRun {
  int exitCode = -1;  // -1 when the program did not exit normally (a signal)
  long peakKib = 0;   // the child's peak resident memory (ru_maxrss)
  std::string output;
};

// Runs argv with its output to a file, and takes the child's peak memory from wait4.
MeasuredRun runMeasured(const std::vector<std::string>& argv, const fs::path& log) {
  MeasuredRun run;
  std::fflush(stdout);  // nothing buffered may be written twice, by the parent and the child
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (!out || dup2(fileno(stdout), 2) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKib = usage.ru_maxrss;
  std::error_code ec;
  if (fs::exists(log, ec)) {
    const Bytes text = testsupport::readFileBytes(log);
    run.output.assign(text.begin(), text.end());
  }
  return run;
}

// The statuses the README documents for shrink: 0 saved, 2 unreadable map, 3 unknown files,
// 4 no build for the choices, 6 write failed, 7 rebuild failed or a file unreadable; and for
// mpq list: 0, or 1 when the file is no archive.
bool documentedShrinkStatus(int status) { return status == 0 || status == 2 || status == 3 || status == 4 || status == 6 || status == 7; }

class HostileInputs : public testing::Test {
protected:
  // Shrinks and lists `input` (its extension says archive or scenario), checks the bounds and
  // the output rule, and prints the figures.
  void check(const fs::path& input, const std::string& label) {
    const fs::path out = dir.path() / "out.scx";
    std::error_code ec;
    fs::remove(out, ec);
    const MeasuredRun shrink = runMeasured({testsupport::cliPath(), "shrink", input.string(), out.string()}, dir.path() / "log");
    std::printf("[hostile] %-48s shrink exit %d, peak %ld KiB\n", label.c_str(), shrink.exitCode, shrink.peakKib);
    EXPECT_TRUE(documentedShrinkStatus(shrink.exitCode)) << label << "\n" << shrink.output;
    EXPECT_LE(shrink.peakKib, kPeakBoundKib) << label;
    if (shrink.exitCode == 0) {
      std::string error;
      EXPECT_TRUE(mpq::Archive::open(testsupport::readFileBytes(out), error)) << label << ": " << error;
    } else {
      EXPECT_FALSE(fs::exists(out, ec)) << label << ": a failed shrink left an output file";
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(entry.path() == out || entry.path().filename() == "log" || entry.path().filename().string().rfind("in-", 0) == 0)
          << label << ": left behind " << entry.path();

    if (input.extension() == ".chk") return;  // a bare scenario is no archive to list
    const MeasuredRun list = runMeasured({testsupport::cliPath(), "mpq", "list", input.string()}, dir.path() / "log");
    std::printf("[hostile] %-48s list   exit %d, peak %ld KiB\n", label.c_str(), list.exitCode, list.peakKib);
    EXPECT_TRUE(list.exitCode == 0 || list.exitCode == 1) << label << "\n" << list.output;
    EXPECT_LE(list.peakKib, kPeakBoundKib) << label;
  }

  fs::path keep(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir.path() / ("in-" + name);
    testsupport::writeFileBytes(path, bytes);
    return path;
  }

  testsupport::TempDir dir;
};

TEST_F(HostileInputs, SharedHostileFiles) {
  const fs::path shared = testsupport::sharedDir();
  if (shared.empty() || !fs::is_directory(shared / "hostile")) GTEST_SKIP() << "../shared/hostile is absent: test skipped";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(shared / "hostile")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".chk" && ext != ".scx" && ext != ".scm" && ext != ".wav") continue;
    ++files;
    check(entry.path(), entry.path().filename().string());
  }
  EXPECT_GT(files, 0);
}

// The project's own copies of those cases, so the test bites where the shared folder is absent.
TEST_F(HostileInputs, RebuiltHostileCases) {
  check(keep("dim.chk", hostile::hugeDimensionScenario(false)), "dim 65535 x 65535");
  check(keep("ver59dim.chk", hostile::hugeDimensionScenario(true)), "ver 59 + dim 65535 x 65535");
  check(keep("amplify1.scx", hostile::amplifiedArchive(1)), "one slot, 256 MiB zero-filled sector");
  check(keep("amplify16.scx", hostile::amplifiedArchive(16)), "sixteen slots, one 256 MiB block");
  check(keep("bomb.scx", hostile::listfileBombArchive(1 << 17)), "256 KiB listfile of two-byte lines");
  check(keep("shared.scx", hostile::sharedBlockArchive(1000, 8u << 20, 1 << 16)), "1000 names of one 8 MiB block");
}

// A sound whose data chunk is shorter than one frame cannot be converted: the shrunk map keeps
// it as it was, rather than an empty sound.
TEST_F(HostileInputs, UnconvertibleSoundIsKept) {
  const Bytes sound = hostile::shortDataWave(2, 16, 2);
  mpq::Writer writer(4);
  std::string error;
  mpq::AddOptions implode;
  implode.flags = mpq::kFileImplode;
  ASSERT_TRUE(writer.add("staredit\\scenario.chk", shrinko2::makeSampleScenario(), implode, error)) << error;
  ASSERT_TRUE(writer.add("staredit\\wav\\sample.wav", sound, {}, error)) << error;
  const std::string names = "staredit\\scenario.chk\r\nstaredit\\wav\\sample.wav\r\n";
  ASSERT_TRUE(writer.add("(listfile)", Bytes(names.begin(), names.end()), {}, error)) << error;
  const fs::path map = keep("sound.scx", writer.finish());
  const fs::path out = dir.path() / "out.scx";
  const MeasuredRun shrink = runMeasured({testsupport::cliPath(), "shrink", map.string(), out.string()}, dir.path() / "log");
  ASSERT_EQ(shrink.exitCode, 0) << shrink.output;
  auto written = mpq::Archive::open(testsupport::readFileBytes(out), error);
  ASSERT_TRUE(written) << error;
  const auto kept = written->read("staredit\\wav\\sample.wav", error);
  ASSERT_TRUE(kept) << error;
  EXPECT_EQ(*kept, sound);
}

// Damage done to a valid archive: each variant changes the bytes that steer the reader.
struct Damage {
  const char* name;
  void (*apply)(Bytes&);
};

void setU32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (at + 4 <= b.size()) mpq::storeU32(&b[at], v);
}
void setU16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (at + 2 <= b.size()) mpq::storeU16(&b[at], v);
}

const Damage kDamages[] = {
    {"cut to the header", [](Bytes& b) { b.resize(std::min<std::size_t>(b.size(), 32)); }},
    {"cut in half", [](Bytes& b) { b.resize(b.size() / 2); }},
    {"cut before the tables end", [](Bytes& b) { b.resize(b.size() - 7); }},
    {"hash count 0x0FFFFFFF", [](Bytes& b) { setU32(b, 24, 0x0FFFFFFF); }},
    {"block count 0x0FFFFFFF", [](Bytes& b) { setU32(b, 28, 0x0FFFFFFF); }},
    {"sector shift 15", [](Bytes& b) { setU16(b, 14, 15); }},
    {"sector shift 22", [](Bytes& b) { setU16(b, 14, 22); }},
    {"sector shift 0xFFFF", [](Bytes& b) { setU16(b, 14, 0xFFFF); }},
    {"tables at 0xFFFFFFF0", [](Bytes& b) { setU32(b, 16, 0xFFFFFFF0); setU32(b, 20, 0xFFFFFFF0); }},
    {"every 97th byte flipped", [](Bytes& b) { for (std::size_t i = 32; i < b.size(); i += 97) b[i] ^= 0xA5; }},
    {"sector tables zeroed", [](Bytes& b) { for (std::size_t i = 32; i < std::min<std::size_t>(b.size(), 32 + 64); ++i) b[i] = 0; }},
    {"sector tables 0xFF", [](Bytes& b) { for (std::size_t i = 32; i < std::min<std::size_t>(b.size(), 32 + 64); ++i) b[i] = 0xFF; }},
};

// Inflated sizes: every block of the archive declares `size` bytes, its sectors then far longer
// than what is stored. (The tables are decrypted, changed and encrypted again.)
Bytes withInflatedBlocks(Bytes b, std::uint32_t size) {
  const std::uint32_t offset = mpq::loadU32(&b[20]);
  const std::uint32_t count = mpq::loadU32(&b[28]) & 0x0FFFFFFF;
  if (offset + 16ull * count > b.size()) return b;
  auto table = std::span(b).subspan(offset, 16ull * count);
  mpq::decryptBytes(table, mpq::tableKey("(block table)"));
  for (std::uint32_t i = 0; i < count; ++i) mpq::storeU32(&table[16 * i + 8], size);
  mpq::encryptBytes(table, mpq::tableKey("(block table)"));
  return b;
}

TEST_F(HostileInputs, DamagedCopiesOfSharedMaps) {
  // Small archives with their header at the start, written by three different tools.
  const std::vector<std::string> picks = {"ShieldBattery+scm-extractor/protected-1.scm",
                                          "TorchCraft+TorchCraftAI/Pathfinder 1.0_iCCup.scx",
                                          "bwapi+bwapi/64x64.scx"};
  const fs::path shared = testsupport::sharedDir();
  if (shared.empty()) GTEST_SKIP() << testsupport::mapsMissingMessage();
  int checked = 0;
  for (const std::string& pick : picks) {
    const fs::path map = shared / "maps" / pick;
    if (!fs::exists(map)) continue;
    const Bytes original = testsupport::readFileBytes(map);
    if (original.size() < 32 || mpq::loadU32(original.data()) != mpq::kSignature) continue;
    for (const Damage& damage : kDamages) {
      Bytes damaged = original;
      damage.apply(damaged);
      check(keep("damaged.scx", damaged), fs::path(pick).filename().string() + ": " + damage.name);
      ++checked;
    }
    for (const std::uint32_t size : {0x00FFFFFFu, 0x0FFFFFFFu}) {
      check(keep("inflated.scx", withInflatedBlocks(original, size)),
            fs::path(pick).filename().string() + ": blocks of " + std::to_string(size) + " bytes");
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "none of the picked shared maps is present";
}

}  // namespace
