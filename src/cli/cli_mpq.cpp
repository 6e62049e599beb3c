// shrinko2 mpq ...: list, extract and pack MPQ archives (maps) with the program's own MPQ library.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/cli_suggest.h"
#include "cli/commands.h"
#include "map/map_files.h"
#include "common/safe_write.h"
#include "common/utf8_path.h"
#include "map/save_map.h"
#include "mpq/archive_file.h"
#include "mpq/format.h"
#include "mpq/listfile.h"
#include "mpq/reader.h"
#include "mpq/writer.h"

namespace shrinko2::cli {

namespace {

// Reads a whole file of at most kMaxMapFileSize bytes. A problem ends the command through fail,
// and callers use the result without a check, so fail must not return.
std::vector<std::uint8_t> readFileOrFail(const std::string& path) {
  InputFile file = readInputFile(path, kMaxMapFileSize);
  if (!file.problem.empty()) fail("cannot read " + path + ": " + file.problem);
  return std::move(file.bytes);
}

std::string hex(std::uint32_t v) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// ---- list ----------------------------------------------------------------------------------

void addListCommand(CLI::App& mpq) {
  // The option values sit in shared_ptrs because the callback runs after this function has
  // returned; its by-value captures keep them alive. The extract and pack commands do the same.
  CLI::App* list = mpq.add_subcommand("list", "List every used hash-table slot of an archive");
  auto path = std::make_shared<std::string>();
  auto listfiles = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  list->add_option("MAP", *path, "Map archive (.scm, .scx) or any MPQ archive")->required();
  list->add_flag("--json", *json, "Print the result as JSON (stable schema, see README)");
  oneValueEach(list->add_option("--listfile", *listfiles, "A listfile naming files of the archive (repeatable)"));
  list->callback([path, listfiles, json] {
    for (const std::string& listfile : *listfiles)
      if (std::optional<std::string> problem = unreadableOptionFile("--listfile", listfile)) fail(*problem);
    std::string openError;
    const std::optional<mpq::Archive> archive = mpq::openArchiveFile(*path, kMaxMapFileSize, openError);
    if (!archive) {
      // Why, in the words readInputFile uses ("no such file", "it is not a regular file", ...);
      // a FIFO or device is never opened.
      const InputFile file = readInputFile(*path, kMaxMapFileSize);
      // The first of three reasons wins: the file's own problem, then the message from parsing its
      // bytes as an archive, then a fixed text when neither has one.
      std::string error = file.problem;
      if (error.empty()) mpq::Archive::open(file.bytes, error);
      if (error.empty()) error = "no MPQ archive";
      fail("cannot open " + *path + " as an archive: " + error);
    }
    std::string joined;
    for (const std::string& f : *listfiles) joined += f + "\n";
    const std::vector<mpq::ListedSlot> entries = mpq::listArchive(*archive, {}, mpq::splitLines(joined));
    const std::uint32_t archiveSize = mpq::archiveFileSize(*archive);
    // Separates used slots whose name is known from used slots without one; the latter give null
    // in the JSON and a note in the text, never e.name.
    const auto named = [](const mpq::ListedSlot& e) { return e.status == mpq::SlotStatus::named; };

    if (*json) {
      nlohmann::json files = nlohmann::json::array();
      // i is the slot's place in the hash table, so skipping empty slots leaves gaps: with only
      // slots 0 and 5 used, the numbers are 0 and 5, while hashSlots still counts the empty ones.
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const mpq::ListedSlot& e = entries[i];
        if (e.status == mpq::SlotStatus::empty) continue;
        files.push_back({{"slot", i},
                         {"status", static_cast<std::uint32_t>(e.status)},
                         {"name", named(e) ? nlohmann::json(e.name) : nlohmann::json(nullptr)},
                         {"locale", e.info.locale},
                         {"size", e.info.block.fileSize},
                         {"storedSize", e.info.block.storedSize},
                         {"flags", e.info.block.flags}});
      }
      const nlohmann::json out = {
          {"archive", *path}, {"archiveSize", archiveSize}, {"hashSlots", entries.size()}, {"files", files}};
      std::cout << out.dump(2) << '\n';
      return;
    }
    std::ostringstream out;
    out << *path << ": " << archiveSize << " bytes, " << entries.size() << " hash-table slots\n";
    out << "  slot  status   size        stored      flags       name\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const mpq::ListedSlot& e = entries[i];
      if (e.status == mpq::SlotStatus::empty) continue;
      // Only the fixed columns go through the buffer, 53 characters for a slot number of up to
      // five digits; the name is streamed after them because its length has no such bound.
      char line[128];
      std::snprintf(line, sizeof line, "  %-5zu %-8s %-11u %-11u %-11s ", i, named(e) ? "named" : "unknown",
                    e.info.block.fileSize, e.info.block.storedSize, hex(e.info.block.flags).c_str());
      out << line << (named(e) ? e.name : "(no listfile names this file)") << '\n';
    }
    std::cout << out.str();
  });
}

// ---- extract -------------------------------------------------------------------------------

void addExtractCommand(CLI::App& mpq) {
  CLI::App* extract = mpq.add_subcommand("extract", "Write one file of an archive, uncompressed");
  auto path = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  extract->add_option("MAP", *path, "Map archive")->required();
  extract->add_option("NAME", *name, "Name of the file inside the archive, e.g. staredit\\scenario.chk")->required();
  auto force = std::make_shared<bool>(false);
  extract->add_option("-o,--output", *output, "File to write")->required();
  extract->add_flag("-f,--force", *force, "Replace the file OUT names when it exists (never a read-only one)");
  // Both checks on the output come before the archive is read, and writing starts only once the
  // file has been unpacked in memory, so a wrong NAME leaves an existing output as it was.
  extract->callback([path, name, output, force] {
    // Never over the archive being read, whatever --force says: it is the input.
    if (namesSameFile(*output, *path)) fail("not written: " + *output + " is the archive it reads");
    if (std::optional<std::string> refusal = outputRefusal(*output, *force)) fail("not written: " + *refusal);
    std::string error;
    auto archive = mpq::Archive::open(readFileOrFail(*path), error);
    if (!archive) fail("cannot open " + *path + " as an archive: " + error);
    auto data = archive->read(archiveName(*name), error);
    if (!data) fail("cannot read \"" + *name + "\": " + error);
    if (Status written = writeFileSafely(pathFromUtf8(*output), *data, *force ? WriteMode::Replace : WriteMode::New); !written) fail(written.message());
  });
}

// ---- pack ----------------------------------------------------------------------------------

// The per-file compression choices, as the file manager names them.
struct Choice {
  const char* name;
  std::uint32_t flags;
  int waveLevel;  // -1: not a wave choice
};
// parseItem picks its defaults by position, row 4 (Medium) for sounds and row 1 (Type 1) for the
// rest, so a row inserted or moved here has to be matched there. Wave levels do not rise with
// quality: Low is 2, Medium 0 and High 1.
constexpr Choice kChoices[] = {
    {"None", 0, -1},
    {"Type 1", mpq::kFileCompress, -1},  // each sector imploded after a type byte
    {"Type 2", mpq::kFileImplode, -1},   // each sector imploded
    {"Low", mpq::kFileCompress, 2},      // smallest sound
    {"Medium", mpq::kFileCompress, 0},
    {"High", mpq::kFileCompress, 1},     // best sound
};

// One parsed argument: the name inside the archive, the path on disk and a row of kChoices. The
// pointer is null only while parseItem is at work; later code follows it unchecked.
struct PackItem {
  std::string name;
  std::string file;
  const Choice* choice;
};

// Looks at the last four characters with letter case ignored, so "A.WAV" counts. The cast to
// unsigned char is needed because tolower is undefined for most negative values, which a plain
// char may hold.
bool endsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// NAME=FILE[:choice]; without a choice a ".wav" name gets "Medium" and anything else "Type 1".
// The choice ignores letter case and blanks ("Type 2", "type2"); NAME may use '/' for '\'.
PackItem parseItem(const std::string& text) {
  // The first '=' divides the text, so the path may contain one but the name may not:
  // "a.txt=b=c.txt" adds the file b=c.txt as a.txt. An empty name or an empty path is refused.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) fail("expected NAME=FILE[:choice], got " + text);
  PackItem item{archiveName(text.substr(0, eq)), text.substr(eq + 1), nullptr};
  // The last colon may start a choice or belong to the path. For "C:\x.wav" the tail matches no
  // row and the text normally stays whole; for "C:\x.wav:low" the tail is Low and only the part
  // before it is kept as the path.
  const std::size_t colon = item.file.rfind(':');
  if (colon != std::string::npos) {
    const std::string tail = choiceKey(item.file.substr(colon + 1));
    for (const Choice& c : kChoices)
      if (tail == choiceKey(c.name)) item.choice = &c;
    if (item.choice) {
      item.file.resize(colon);
    } else {
      // "n.txt:ultra" where n.txt is there and "n.txt:ultra" is not: a mistyped choice, not a
      // file name with a colon.
      std::error_code ec;
      // The path with the colon must be missing and the one before it present. If neither exists,
      // the text goes on as a path and the later read reports it.
      const std::string before = item.file.substr(0, colon);
      if (!before.empty() && !std::filesystem::exists(pathFromUtf8(item.file), ec) &&
          std::filesystem::exists(pathFromUtf8(before), ec)) {
        std::vector<std::string> names;
        std::string list;
        for (const Choice& c : kChoices) {
          names.push_back(c.name);
          list += (list.empty() ? "" : ", ") + std::string(c.name);
        }
        const std::string typed = item.file.substr(colon + 1);
        fail("unknown choice \"" + typed + "\" for " + item.name + " (choices: " + list + ")" + didYouMean(typed, names));
      }
    }
  }
  if (!item.choice) item.choice = endsWithWav(item.name) ? &kChoices[4] : &kChoices[1];
  return item;
}

// The compression of one item: for a wave choice, the wave type by channel count (0x41 for one
// channel, 0x81 for two, and 0x81 for anything else, which the writer turns into implode for data
// that is not 16-bit PCM).
mpq::AddOptions addOptions(const PackItem& item, const std::vector<std::uint8_t>& data) {
  mpq::AddOptions options;
  options.flags = item.choice->flags;
  // Without a wave level only the flags are set; types and level keep the defaults of AddOptions.
  if (item.choice->waveLevel < 0) return options;
  // Twenty-four bytes are needed because the channel count is the two bytes at offset 22. Data
  // that is shorter or lacks the RIFF tag counts as 0 channels and so takes the stereo type.
  const bool riff = data.size() >= 24 && std::equal(data.begin(), data.begin() + 4, "RIFF");
  const int channels = riff ? mpq::loadU16(&data[22]) : 0;
  options.types = static_cast<std::uint8_t>((channels == 1 ? mpq::kCompressionAdpcmMono : mpq::kCompressionAdpcmStereo) |
                                            mpq::kCompressionHuffman);
  options.level = item.choice->waveLevel;
  return options;
}

// Works in stages: all items are parsed, checked against the output and read before packing
// starts, and the archive is built in memory and saved last. A bad argument, an unreadable input
// or a file that cannot be added thus ends the run with the output not yet touched.
void addPackCommand(CLI::App& mpq) {
  CLI::App* pack = mpq.add_subcommand("pack", "Write a new archive from files, each with its compression choice");
  auto output = std::make_shared<std::string>();
  auto items = std::make_shared<std::vector<std::string>>();
  auto force = std::make_shared<bool>(false);
  pack->add_option("OUT", *output, "Archive to write")->required();
  pack->add_option("NAME=FILE[:choice]", *items,
                   "A file to add under NAME; choice: None, Type 1, Type 2 (other files), Low, Medium, High (sounds); "
                   "letter case and blanks do not count")
      ->required();
  pack->add_flag("-f,--force", *force, "Replace OUT when it exists (never a read-only one)");
  pack->callback([output, items, force] {
    std::vector<PackItem> parsed;
    for (const std::string& text : *items) parsed.push_back(parseItem(text));
    for (const PackItem& item : parsed)
      if (namesSameFile(item.file, *output)) fail("not written: " + *output + " is one of the files to pack");
    if (std::optional<std::string> refusal = outputRefusal(*output, *force)) fail("not written: " + *refusal);
    std::vector<std::vector<std::uint8_t>> contents;
    for (const PackItem& item : parsed) contents.push_back(readFileOrFail(item.file));
    mpq::Writer writer(static_cast<std::uint32_t>(parsed.size()));
    std::ostringstream out;
    std::string error;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      const PackItem& item = parsed[i];
      const std::vector<std::uint8_t>& data = contents[i];
      if (!writer.add(item.name, data, addOptions(item, data), error))
        fail("cannot add \"" + item.name + "\": " + error);
      const mpq::WrittenFile* written = writer.find(item.name);
      // Held back in `out` so that these lines appear only after the archive is saved, below the
      // line with its total size.
      out << "  " << item.name << ": " << data.size() << " -> " << (written ? written->block.storedSize : 0)
          << " bytes (" << item.choice->name << ")\n";
    }
    const std::vector<std::uint8_t> archive = writer.finish();
    if (Status written = writeFileSafely(pathFromUtf8(*output), archive, *force ? WriteMode::Replace : WriteMode::New); !written) fail(written.message());
    std::cout << *output << ": " << archive.size() << " bytes\n" << out.str();
  });
}

}  // namespace

// Registers mpq with its three subcommands. require_subcommand(1) makes a bare "mpq" a usage error
// instead of a run that does nothing.
void addMpqCommands(CLI::App& app) {
  CLI::App* mpq = app.add_subcommand("mpq", "List, extract and pack MPQ archives");
  mpq->require_subcommand(1);
  addListCommand(*mpq);
  addExtractCommand(*mpq);
  addPackCommand(*mpq);
}

}  // namespace shrinko2::cli
