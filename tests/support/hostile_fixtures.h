// Small hostile inputs made by the tests and the fuzz seeds: each is a case that once cost the
// program gigabytes or a wrong result, rebuilt here from its description so that the project
// carries its own copy.
#pragma once

#include "support/chk_fixture.h"

#include "mpq/crypto.h"
#include "mpq/format.h"
#include "mpq/writer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

using Bytes = std::vector<std::uint8_t>;

// A scenario of one "DIM " section declaring a 65535 x 65535 map (12 bytes), optionally after a
// "VER " section of version 59 (22 bytes).
inline Bytes hugeDimensionScenario(bool withVersion) {
  chkfixture::Chk chk;
  if (withVersion) chk.section("VER ", chkfixture::u16s({59}));
  chk.section("DIM ", chkfixture::u16s({0xFFFF, 0xFFFF}));
  return chk.bytes();
}

// An archive whose `slots` hash slots all name "staredit\scenario.chk" in one block that declares
// `declared` bytes (256 MiB unless said), stored with 256 MiB sectors as one compressed sector of
// 2 bytes whose compression byte is 0 (74 bytes for one slot). Tables are encrypted as the game
// requires.
inline Bytes amplifiedArchive(std::uint32_t slots, std::uint32_t declared = 256u << 20) {
  constexpr std::uint32_t kDataAt = mpq::kHeaderSize;
  const Bytes data{8, 0, 0, 0, 10, 0, 0, 0, 0x00, 0x00};  // sector table {8, 10}, then the sector
  const std::uint32_t hashAt = kDataAt + static_cast<std::uint32_t>(data.size());
  const std::uint32_t blockAt = hashAt + 16 * slots;
  Bytes out;
  const auto u32 = [&](std::uint32_t v) { chkfixture::appendU32(out, v); };
  u32(mpq::kSignature);
  u32(mpq::kHeaderSize);
  u32(blockAt + 16);
  chkfixture::appendU16(out, 0);   // format version
  chkfixture::appendU16(out, 19);  // 512 << 19: one sector of 256 MiB
  u32(hashAt);
  u32(blockAt);
  u32(slots);
  u32(1);
  out.insert(out.end(), data.begin(), data.end());
  Bytes hash;
  for (std::uint32_t i = 0; i < slots; ++i) {
    chkfixture::appendU32(hash, mpq::hashName("staredit\\scenario.chk", mpq::HashKind::nameA));
    chkfixture::appendU32(hash, mpq::hashName("staredit\\scenario.chk", mpq::HashKind::nameB));
    chkfixture::appendU32(hash, 0);  // locale and platform
    chkfixture::appendU32(hash, 0);  // block 0
  }
  mpq::encryptBytes(hash, mpq::tableKey("(hash table)"));
  out.insert(out.end(), hash.begin(), hash.end());
  Bytes block;
  chkfixture::appendU32(block, kDataAt);
  chkfixture::appendU32(block, static_cast<std::uint32_t>(data.size()));
  chkfixture::appendU32(block, declared);
  chkfixture::appendU32(block, mpq::kFileExists | mpq::kFileCompress);
  mpq::encryptBytes(block, mpq::tableKey("(block table)"));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// An archive holding a file no listfile names and an imploded "(listfile)" of `lines` two-byte
// lines ("a" and a line feed), so that a listing must read that listfile to the end.
inline Bytes listfileBombArchive(std::size_t lines) {
  mpq::Writer writer(4);
  std::string error;
  // Filled by index: GCC 12 at -O3 reports a false -Wstringop-overflow on inserting a list.
  Bytes text(lines * 2);
  for (std::size_t i = 0; i < lines; ++i) {
    text[2 * i] = 'a';
    text[2 * i + 1] = '\n';
  }
  mpq::AddOptions implode;
  implode.flags = mpq::kFileImplode;
  writer.add("(listfile)", text, implode, error);
  writer.add("hidden\\file.bin", Bytes{1, 2, 3}, {}, error);
  return writer.finish();
}

// An archive whose `names` hash slots ("shared0.bin", "shared1.bin", ...) all name one block of
// `blockBytes` zeros (imploded: a few kilobytes stored), with a scenario, `padding` stored random
// bytes that make the file larger, and a "(listfile)" naming everything. Opening it reads the
// block once; a table holding a copy for every name would hold names x blockBytes.
inline Bytes sharedBlockArchive(std::uint32_t names, std::size_t blockBytes, std::size_t padding) {
  mpq::Writer writer(names + 4);
  std::string error;
  std::string listfile;
  mpq::AddOptions implode;
  implode.flags = mpq::kFileImplode;
  writer.add("shared0.bin", Bytes(blockBytes, 0), implode, error);
  for (std::uint32_t k = 1; k < names; ++k) writer.add("shared" + std::to_string(k) + ".bin", Bytes{0}, {}, error);
  for (std::uint32_t k = 0; k < names; ++k) listfile += "shared" + std::to_string(k) + ".bin\r\n";
  // A scenario with what every map needs, so that a save goes all the way.
  chkfixture::Chk chk;
  chk.section("VER ", chkfixture::u16s({205}));
  chk.section("VCOD", Bytes(1040, 0));
  chk.section("OWNR", Bytes{6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 0, 0});
  chk.section("ERA ", chkfixture::u16s({4}));
  chk.section("DIM ", chkfixture::u16s({64, 64}));
  chk.section("SIDE", Bytes(12, 5));
  chk.section("MTXM", Bytes(64 * 64 * 2, 0));
  writer.add("staredit\\scenario.chk", chk.bytes(), {}, error);
  Bytes noise(padding);
  std::uint32_t seed = 12345;
  for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  writer.add("padding.bin", noise, {}, error);
  listfile += "staredit\\scenario.chk\r\npadding.bin\r\n";
  writer.add("(listfile)", Bytes(listfile.begin(), listfile.end()), {}, error);
  Bytes out = writer.finish();

  // Every sharedK.bin slot is pointed at shared0.bin's block.
  const auto u32At = [&](std::size_t at) {
    return static_cast<std::uint32_t>(out[at] | (out[at + 1] << 8) | (out[at + 2] << 16) | (std::uint32_t{out[at + 3]} << 24));
  };
  const std::uint32_t hashAt = u32At(16);
  const std::uint32_t slots = u32At(24);
  const std::uint32_t sharedBlock = static_cast<std::uint32_t>(writer.find("shared0.bin") - writer.files().data());
  Bytes table(out.begin() + hashAt, out.begin() + hashAt + 16 * slots);
  mpq::decryptBytes(table, mpq::tableKey("(hash table)"));
  for (std::uint32_t k = 1; k < names; ++k) {
    const std::string name = "shared" + std::to_string(k) + ".bin";
    const std::uint32_t a = mpq::hashName(name, mpq::HashKind::nameA);
    const std::uint32_t b = mpq::hashName(name, mpq::HashKind::nameB);
    for (std::uint32_t i = 0; i < slots; ++i) {
      std::uint8_t* e = table.data() + 16 * i;
      const auto field = [&](int f) {
        return static_cast<std::uint32_t>(e[4 * f] | (e[4 * f + 1] << 8) | (e[4 * f + 2] << 16) | (std::uint32_t{e[4 * f + 3]} << 24));
      };
      if (field(0) == a && field(1) == b) {
        for (int byte = 0; byte < 4; ++byte) e[12 + byte] = static_cast<std::uint8_t>(sharedBlock >> (8 * byte));
      }
    }
  }
  mpq::encryptBytes(table, mpq::tableKey("(hash table)"));
  std::copy(table.begin(), table.end(), out.begin() + hashAt);
  return out;
}

// A PCM WAV of `channels` x `bits` whose data chunk is `data`.
inline Bytes pcmWave(std::uint16_t channels, std::uint16_t bits, const Bytes& data) {
  Bytes w;
  const auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  const std::uint32_t align = channels * bits / 8u;
  tag("RIFF");
  chkfixture::appendU32(w, 36 + static_cast<std::uint32_t>(data.size()));
  tag("WAVE");
  tag("fmt ");
  chkfixture::appendU32(w, 16);
  chkfixture::appendU16(w, 1);
  chkfixture::appendU16(w, channels);
  chkfixture::appendU32(w, 22050);
  chkfixture::appendU32(w, 22050 * align);
  chkfixture::appendU16(w, align);
  chkfixture::appendU16(w, bits);
  tag("data");
  chkfixture::appendU32(w, static_cast<std::uint32_t>(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

// A PCM WAV whose data chunk holds `dataBytes` bytes, fewer than one frame of `channels` x
// `bits` (the conversion once returned a sound without samples for it).
inline Bytes shortDataWave(std::uint16_t channels, std::uint16_t bits, std::uint32_t dataBytes) {
  Bytes data;
  for (std::uint32_t i = 0; i < dataBytes; ++i) data.push_back(static_cast<std::uint8_t>(0x40 + i));
  return pcmWave(channels, bits, data);
}

}  // namespace hostile
