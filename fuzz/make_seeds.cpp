// Writes the seed corpora of every harness, made by the project's own code: the sample scenario,
// archives written by the project's writer, coded streams of the project's encoders, WAV, INI
// and listfile fixtures, and the hostile cases the program once mishandled.
//
//   fuzz_seeds OUT_DIR [MAPS_DIR]
//
// OUT_DIR/<harness>/ receives that harness's seeds. With MAPS_DIR (the shared maps), the
// scenarios and archives found there are added to the CHK, MPQ and map harnesses' seeds.
#include "support/chk_fixture.h"
#include "support/hostile_fixtures.h"
#include "support/stream_fixtures.h"

#include "mpq/adpcm.h"
#include "mpq/crypto.h"
#include "mpq/huffman.h"
#include "mpq/implode.h"
#include "mpq/reader.h"
#include "mpq/sector_codec.h"
#include "mpq/writer.h"
#include "scenario/sample_scenario.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path outDir;

void write(const std::string& harness, const std::string& name, const Bytes& bytes) {
  const fs::path folder = outDir / harness;
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes prefixed(std::initializer_list<std::uint8_t> head, const Bytes& body) {
  Bytes out(head);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An archive of `scenario` stored in zlib sectors and again in bzip2 sectors (over implode).
Bytes zlibBzip2Archive(const Bytes& scenario) {
  mpq::Writer writer(4);
  std::string error;
  for (const auto& [name, types] : {std::pair<const char*, std::uint8_t>{"staredit\\scenario.chk", mpq::kCompressionZlib},
                                    {"copy.chk", mpq::kCompressionImplode | mpq::kCompressionBzip2}}) {
    mpq::StoredFile file;
    file.flags = mpq::kFileCompress;
    file.fileSize = static_cast<std::uint32_t>(scenario.size());
    file.sectorSize = mpq::kWrittenSectorSize;
    for (std::size_t at = 0; at < scenario.size(); at += mpq::kWrittenSectorSize) {
      const Bytes sector(scenario.begin() + static_cast<std::ptrdiff_t>(at),
                         scenario.begin() + static_cast<std::ptrdiff_t>(std::min(scenario.size(), at + mpq::kWrittenSectorSize)));
      Bytes stored = streamfixture::chain(sector, types);
      file.sectors.push_back(stored.size() < sector.size() ? stored : sector);
    }
    writer.addStored(name, file, error);
  }
  return writer.finish();
}

// A PCM tone of `frames` frames.
Bytes tone(std::uint16_t channels, std::uint16_t bits, std::uint32_t frames) {
  Bytes data;
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c) {
      const auto s = static_cast<std::int32_t>(std::sin(i * 0.07 * (c + 1)) * 12000.0) * (bits == 24 ? 256 : 1);
      for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<std::uint8_t>((bits == 8 ? s / 256 + 128 : s) >> (8 * b)));
    }
  return hostile::pcmWave(channels, bits, data);
}

// The sample map as an editor packs it, through the project's writer.
Bytes sampleArchive(const Bytes& scenario, const Bytes& sound) {
  mpq::Writer writer(4);
  std::string error;
  mpq::AddOptions implode;
  implode.flags = mpq::kFileImplode;
  mpq::AddOptions wave;
  wave.flags = mpq::kFileCompress;
  wave.types = mpq::kCompressionAdpcmStereo | mpq::kCompressionHuffman;
  writer.add("staredit\\scenario.chk", scenario, implode, error);
  writer.add("staredit\\wav\\sample.wav", sound, wave, error);
  writer.add("(listfile)", text("staredit\\scenario.chk\r\nstaredit\\wav\\sample.wav\r\n"), {}, error);
  return writer.finish();
}

// The same archive with its hash and block tables decrypted (the plaintext-table harness's form).
Bytes decryptedTables(Bytes archive) {
  const auto table = [&](std::uint32_t offsetField, std::uint32_t countField, const char* key) {
    const std::uint32_t offset = mpq::loadU32(&archive[offsetField]);
    const std::uint32_t count = mpq::loadU32(&archive[countField]);
    if (offset + 16ull * count <= archive.size())
      mpq::decryptBytes(std::span(archive).subspan(offset, 16ull * count), mpq::tableKey(key));
  };
  table(16, 24, "(hash table)");
  table(20, 28, "(block table)");
  return archive;
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR [MAPS_DIR]\n");
    return 2;
  }
  outDir = argv[1];
  const Bytes scenario = shrinko2::makeSampleScenario();
  const Bytes sound = tone(2, 16, 3000);

  // CHK reading and building.
  chkfixture::Chk repeated;  // record lists split over sections, then an empty one
  repeated.section("VER ", chkfixture::u16s({205}))
      .section("UNIT", chkfixture::pattern(36))
      .section("TRIG", chkfixture::pattern(2400))
      .section("UNIT", chkfixture::pattern(72, 9))
      .section("TRIG", {})
      .section("MBRF", chkfixture::pattern(2400, 3));
  for (const std::string harness : {"chk_read", "chk_build"}) {
    write(harness, "sample.chk", scenario);
    write(harness, "dim-ffff.chk", hostile::hugeDimensionScenario(false));
    write(harness, "ver59-dim-ffff.chk", hostile::hugeDimensionScenario(true));
    write(harness, "repeated-records.chk", repeated.bytes());
  }

  // Archives, as stored and with plaintext tables.
  const Bytes archive = sampleArchive(scenario, sound);
  const Bytes amplified1 = hostile::amplifiedArchive(1), amplified16 = hostile::amplifiedArchive(16);
  const Bytes bomb = hostile::listfileBombArchive(1 << 16);
  write("mpq_read", "sample.scx", archive);
  write("mpq_read", "amplify1.scx", amplified1);
  write("mpq_read", "amplify16.scx", amplified16);
  write("mpq_read", "listfile-bomb.scx", bomb);
  write("mpq_read", "zlib-bzip2.scx", zlibBzip2Archive(scenario));
  write("mpq_plain", "sample.scx", decryptedTables(archive));
  write("mpq_plain", "amplify16.scx", decryptedTables(amplified16));
  write("mpq_plain", "listfile-bomb.scx", decryptedTables(bomb));
  // The map harness: the first byte says bare (1) and save (2).
  write("map_open", "sample-open.scx", prefixed({0}, archive));
  write("map_open", "sample-save.scx", prefixed({2}, archive));
  write("map_open", "sample-save.chk", prefixed({3}, scenario));
  write("map_open", "amplify16-save.scx", prefixed({2}, amplified16));
  write("map_open", "dim-ffff-save.chk", prefixed({3}, hostile::hugeDimensionScenario(true)));

  // Decoders: which, the output length (2 bytes, minus one), then a stream of the project's own.
  const Bytes piece(scenario.begin(), scenario.begin() + 4096);
  const Bytes pcm(sound.begin() + 44, sound.begin() + 44 + 4096);
  write("decoders", "explode", prefixed({0, 0xFF, 0x0F}, mpq::implode(piece)));
  write("decoders", "huffman", prefixed({1, 0xFF, 0x0F}, mpq::huffmanCompress(piece, 0)));
  write("decoders", "adpcm-mono", prefixed({2, 0xFF, 0x0F}, mpq::adpcmCompress(pcm, 1, 0)));
  write("decoders", "adpcm-stereo", prefixed({3, 0xFF, 0x0F}, mpq::adpcmCompress(pcm, 2, 1)));
  write("decoders", "sector-wave", prefixed({4, 0xFF, 0x0F}, mpq::compressSector(pcm, {0x81, 2})));
  write("decoders", "sector-implode", prefixed({4, 0xFF, 0x0F}, mpq::compressSector(piece, {0x08, 0})));
  write("decoders", "sector-short", prefixed({4, 0xFF, 0x0F}, Bytes{0x00, 0x00}));
  write("decoders", "imploded-sector", prefixed({5, 0xFF, 0x0F}, mpq::implodeSector(piece)));
  write("decoders", "zlib", prefixed({6, 0xFF, 0x0F}, streamfixture::zlib(piece)));
  write("decoders", "bzip2", prefixed({7, 0xFF, 0x0F}, streamfixture::bzip2(piece)));
  write("decoders", "sector-huffman-zlib-implode-bzip2",
        prefixed({4, 0xFF, 0x0F}, streamfixture::chain(piece, mpq::kCompressionHuffman | mpq::kCompressionZlib |
                                                          mpq::kCompressionImplode | mpq::kCompressionBzip2)));
  write("decoders", "sector-adpcm-zlib", prefixed({4, 0xFF, 0x0F}, streamfixture::chain(pcm, mpq::kCompressionAdpcmMono |
                                                                                         mpq::kCompressionZlib)));

  // Encoder round trips: the first byte picks the coding.
  for (std::uint8_t how : {0x00, 0x31, 0x0A, 0x12, 0x03, 0x04, 0x1C}) {
    write("codec_roundtrip", "scenario-" + std::to_string(how), prefixed({how}, Bytes(scenario.begin(), scenario.begin() + 3000)));
    write("codec_roundtrip", "pcm-" + std::to_string(how), prefixed({how}, Bytes(pcm.begin(), pcm.begin() + 3000)));
  }

  // Sounds.
  write("wav", "stereo16.wav", sound);
  write("wav", "mono8.wav", tone(1, 8, 500));
  write("wav", "stereo24.wav", tone(2, 24, 500));
  write("wav", "zero-frames.wav", hostile::shortDataWave(1, 16, 1));
  write("wav", "stereo16-2byte-data.wav", hostile::shortDataWave(2, 16, 2));

  // Settings files: the first line is the section and key looked up.
  write("ini", "settings.ini",
        text("Defaults=wav\n[Settings]\r\nSaveLast=1\r\nStartDir=C:\\Maps\r\n[Defaults]\r\nGameType=1\r\n"
             "Compatability=2\r\nwav=4\r\n[Skin]\r\nFormBG=0xDFD3CC\r\n[Listfiles]\r\nCount=1\r\n0=C:\\list.txt\r\n"));
  write("ini", "comments.ini", text("Skin=FormBG\n; comment\n[Skin]\n  FormBG = \"0x10\"\n[skin]\nFormBG=1\n"));

  // Listfiles: the first byte sets the piece size.
  write("listfile", "names.txt",
        text("\x07staredit\\scenario.chk\r\nstaredit\\wav\\a b.wav\n\nstaredit\\scenario.chk\r\n(listfile)"));
  write("listfile", "long-line.txt", prefixed({3}, Bytes(300, 'x')));

  // The shared maps, where present: their scenarios and archives.
  if (argc >= 3 && fs::is_directory(argv[2])) {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const Bytes bytes = readFile(entry.path());
      const std::string name = "shared-" + std::to_string(n++) + ext;
      if (ext == ".chk") {
        write("chk_read", name, bytes);
        write("chk_build", name, bytes);
      } else if (ext == ".scm" || ext == ".scx") {
        write("mpq_read", name, bytes);
        write("map_open", name, prefixed({0}, bytes));  // opened only: a save of a real map is slow
        std::string error;
        if (const auto opened = mpq::Archive::open(Bytes(bytes), error)) {
          if (const auto chk = opened->read("staredit\\scenario.chk", error)) {
            write("chk_read", name + ".chk", *chk);
            write("chk_build", name + ".chk", *chk);
          }
        }
      }
    }
  }
  return 0;
}
