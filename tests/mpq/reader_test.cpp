// The reader on archives made in code and then damaged the ways maps in the wild are: it reads what
// the game reads and refuses the rest with a message, never reading outside the file.
#include "mpq/reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "mpq/crypto.h"
#include "mpq/listfile.h"
#include "mpq/writer.h"
#include "mpq_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Header field offsets.
constexpr std::size_t kHeaderSizeField = 4, kArchiveSizeField = 8, kVersionField = 12, kShiftField = 14,
                      kHashOffsetField = 16, kBlockOffsetField = 20, kHashCountField = 24, kBlockCountField = 28;

std::uint32_t get32(const Bytes& b, std::size_t at) { return mpq::loadU32(&b[at]); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { mpq::storeU32(&b[at], v); }
void put16(Bytes& b, std::size_t at, std::uint16_t v) { mpq::storeU16(&b[at], v); }

const Bytes kStored = mpqtest::textBytes(5000, 11);
const Bytes kPacked = mpqtest::textBytes(9000, 12);

// Two files: "a.txt" stored, "b.txt" imploded in sectors, hash table of 4 slots.
Bytes sampleArchive(std::uint32_t packFlags = mpq::kFileCompress) {
  mpq::Writer writer(4);
  std::string error;
  EXPECT_TRUE(writer.add("a.txt", kStored, {}, error)) << error;
  EXPECT_TRUE(writer.add("b.txt", kPacked, {packFlags, mpq::kCompressionImplode, 0}, error)) << error;
  return writer.finish();
}

// The decrypted table at the header's offsets.
Bytes decodedTable(const Bytes& image, std::size_t offsetField, std::size_t countField, const char* key) {
  const std::size_t at = get32(image, offsetField), count = get32(image, countField);
  Bytes table(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + count * 16));
  mpq::decryptBytes(table, mpq::tableKey(key));
  return table;
}
void storeTable(Bytes& image, std::size_t offsetField, Bytes table, const char* key) {
  mpq::encryptBytes(table, mpq::tableKey(key));
  std::copy(table.begin(), table.end(), image.begin() + get32(image, offsetField));
}
// Edits the block entry of `name` (fields: 0 offset, 4 stored size, 8 size, 12 flags).
void editBlock(Bytes& image, const std::string& name, std::size_t field, std::uint32_t value) {
  std::string error;
  auto archive = mpq::Archive::open(image, error);
  ASSERT_TRUE(archive) << error;
  const std::uint32_t block = archive->slot(*archive->findSlot(name)).blockIndex;
  Bytes table = decodedTable(image, kBlockOffsetField, kBlockCountField, "(block table)");
  put32(table, block * 16 + field, value);
  storeTable(image, kBlockOffsetField, table, "(block table)");
}

void expectReadsBoth(const Bytes& image) {
  std::string error;
  auto archive = mpq::Archive::open(image, error);
  ASSERT_TRUE(archive) << error;
  auto a = archive->read("a.txt", error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(*a, kStored);
  auto b = archive->read("B.TXT", error);
  ASSERT_TRUE(b) << error;
  EXPECT_EQ(*b, kPacked);
}

TEST(MpqReader, ReadsStoredAndCompressedFilesByNameInAnyCase) { expectReadsBoth(sampleArchive()); }

TEST(MpqReader, ReadsImplodedFiles) { expectReadsBoth(sampleArchive(mpq::kFileImplode)); }

// Header fields the game does not look at, and counts whose high bits it loses, must not matter.
TEST(MpqReader, IgnoresHeaderFieldsTheGameIgnores) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"archive size 0", [](Bytes& b) { put32(b, kArchiveSizeField, 0); }},
      {"archive size beyond the file", [](Bytes& b) { put32(b, kArchiveSizeField, 0x7FFFFFFF); }},
      {"header size huge", [](Bytes& b) { put32(b, kHeaderSizeField, 0xFFFFFFFF); }},
      {"format version 64", [](Bytes& b) { put16(b, kVersionField, 64); }},
      {"hash count with bit 28 set", [](Bytes& b) { put32(b, kHashCountField, get32(b, kHashCountField) | 0x10000000); }},
      {"block count beyond the file", [](Bytes& b) { put32(b, kBlockCountField, 0x00190002); }},
      {"single-unit flag on a sectored file",
       [](Bytes& b) { editBlock(b, "b.txt", 12, mpq::kFileExists | mpq::kFileCompress | mpq::kFileSingleUnit); }},
      {"stored size of a compressed file wrong", [](Bytes& b) { editBlock(b, "b.txt", 4, 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = sampleArchive();
    c.damage(image);
    expectReadsBoth(image);
  }
}

TEST(MpqReader, FindsTheHeaderOnlyAt512ByteBoundaries) {
  const Bytes archive = sampleArchive();
  struct Case {
    std::size_t junk;
    bool zeroHeaderFirst;  // a signature followed by zeros at offset 0, as protected maps carry
    bool readable;
  };
  for (const Case& c : std::vector<Case>{{512, false, true}, {1024, true, true}, {100, false, false}, {600, true, false}}) {
    SCOPED_TRACE(c.junk);
    Bytes image(c.junk, 0x5A);
    if (c.zeroHeaderFirst) {
      std::fill(image.begin(), image.begin() + 32, 0);
      put32(image, 0, mpq::kSignature);
    }
    image.insert(image.end(), archive.begin(), archive.end());
    std::string error;
    auto opened = mpq::Archive::open(image, error);
    ASSERT_EQ(opened.has_value(), c.readable) << error;
    if (c.readable) {
      EXPECT_EQ(opened->headerOffset(), c.junk);
      expectReadsBoth(image);
    } else {
      EXPECT_NE(error.find("no MPQ archive header"), std::string::npos) << error;
    }
  }
}

// Offsets wrap at 4 GiB: a table "before" the header is found at header + offset - 2^32.
TEST(MpqReader, FollowsTableOffsetsThatWrapBeforeTheHeader) {
  const Bytes archive = sampleArchive();
  Bytes image(1024, 0);
  // Copy the (encrypted) hash table to offset 0 of the file, then the archive at 1024.
  const std::uint32_t hashAt = get32(archive, kHashOffsetField);
  std::copy(archive.begin() + hashAt, archive.begin() + hashAt + 4 * 16, image.begin());
  image.insert(image.end(), archive.begin(), archive.end());
  put32(image, 1024 + kHashOffsetField, static_cast<std::uint32_t>(-1024));
  std::fill(image.begin() + 1024 + hashAt, image.begin() + 1024 + hashAt + 64, 0);  // the original is gone
  expectReadsBoth(image);
}

TEST(MpqReader, KeepsTheSlotsOfAHashTableCutByTheEndOfTheFile) {
  // Move the hash table to the end of the file and cut it after `kept` whole slots.
  for (std::uint32_t kept : {1u, 2u, 3u}) {
    SCOPED_TRACE(kept);
    Bytes image = sampleArchive();
    const std::uint32_t hashAt = get32(image, kHashOffsetField);
    const Bytes table(image.begin() + hashAt, image.begin() + hashAt + 64);
    put32(image, kHashOffsetField, static_cast<std::uint32_t>(image.size()));
    image.insert(image.end(), table.begin(), table.begin() + kept * 16 + 7);  // and a partial slot
    std::string error;
    auto archive = mpq::Archive::open(image, error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(archive->hashSlotCount(), kept);
    const auto slots = mpq::listArchive(*archive, std::vector<std::string>{"a.txt", "b.txt"});
    ASSERT_EQ(slots.size(), kept);
    for (std::uint32_t i = 0; i < kept; ++i) {
      if (slots[i].status != mpq::SlotStatus::named) continue;
      auto data = archive->readSlot(i, slots[i].name, error);
      ASSERT_TRUE(data) << error;
      EXPECT_EQ(*data, slots[i].name == "a.txt" ? kStored : kPacked);
    }
  }
}

TEST(MpqReader, RefusesWhatCannotBeReadWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* file;     // the file that must fail (the other still reads)
    const char* message;  // part of the error
  };
  const std::vector<Case> cases = {
      {"block offset beyond the file", [](Bytes& b) { editBlock(b, "a.txt", 0, 0x00F00000); }, "a.txt", "no file named"},
      {"file longer than the archive",
       [](Bytes& b) { editBlock(b, "a.txt", 8, static_cast<std::uint32_t>(b.size()) + 100); }, "a.txt", "outside"},
      {"file beyond the decoding budget", [](Bytes& b) { editBlock(b, "a.txt", 8, 0x00F00000); }, "a.txt",
       "out of proportion"},
      {"declared size beyond any map", [](Bytes& b) { editBlock(b, "b.txt", 8, 0xFFFFFFF0); }, "b.txt", "more than"},
      {"sector ending before it starts",
       [](Bytes& b) {
         std::string e;
         auto a = mpq::Archive::open(b, e);
         const auto block = a->slot(*a->findSlot("b.txt")).block;
         put32(b, block.offset + 4, 2);  // end of sector 0
       },
       "b.txt", "outside"},
      {"sector beyond the file",
       [](Bytes& b) {
         std::string e;
         auto a = mpq::Archive::open(b, e);
         const auto block = a->slot(*a->findSlot("b.txt")).block;
         put32(b, block.offset + 8, 0x7FFFFFF0);
       },
       "b.txt", "outside"},
      {"unknown compression (0x04)",
       [](Bytes& b) {
         std::string e;
         auto a = mpq::Archive::open(b, e);
         const auto block = a->slot(*a->findSlot("b.txt")).block;
         b[block.offset + get32(b, block.offset)] = 0x04;
       },
       "b.txt", "unsupported compression"},
      {"implode data under a zlib type byte",
       [](Bytes& b) {
         std::string e;
         auto a = mpq::Archive::open(b, e);
         const auto block = a->slot(*a->findSlot("b.txt")).block;
         b[block.offset + get32(b, block.offset)] = 0x02;
       },
       "b.txt", "malformed zlib"},
      {"garbage compressed sector",
       [](Bytes& b) {
         std::string e;
         auto a = mpq::Archive::open(b, e);
         const auto block = a->slot(*a->findSlot("b.txt")).block;
         const std::uint32_t start = block.offset + get32(b, block.offset);
         for (std::uint32_t i = 1; i < 40; ++i) b[start + i] = static_cast<std::uint8_t>(i * 37);
       },
       "b.txt", "sector 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = sampleArchive();
    c.damage(image);
    std::string error;
    auto archive = mpq::Archive::open(image, error);
    ASSERT_TRUE(archive) << error;
    EXPECT_FALSE(archive->read(c.file, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    const std::string other = std::string(c.file) == "a.txt" ? "b.txt" : "a.txt";
    EXPECT_TRUE(archive->read(other, error)) << error;
  }
}

TEST(MpqReader, RefusesArchivesWithoutUsableTables) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const std::vector<Case> cases = {
      {"empty hash table", [](Bytes& b) { put32(b, kHashCountField, 0x10000000); }},
      {"hash table beyond the file", [](Bytes& b) { put32(b, kHashOffsetField, 0x00F00000); }},
      {"sector size shift giving no sector", [](Bytes& b) { put16(b, kShiftField, 23); }},
      {"no archive at all", [](Bytes& b) { b.assign(b.size(), 0); }},
      {"nothing but a header", [](Bytes& b) { b.resize(32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = sampleArchive();
    c.damage(image);
    std::string error;
    EXPECT_FALSE(mpq::Archive::open(image, error));
    EXPECT_FALSE(error.empty());
  }
}

// The shift counts modulo 32 like the game's 32-bit shift: 64 means 512-byte sectors.
TEST(MpqReader, TakesTheSectorShiftModulo32) {
  mpq::Writer writer(1);
  std::string error;
  ASSERT_TRUE(writer.add("a.txt", kStored, {}, error));
  Bytes image = writer.finish();
  put16(image, kShiftField, 64);
  auto archive = mpq::Archive::open(image, error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->sectorSize(), 512u);
  EXPECT_EQ(*archive->read("a.txt", error), kStored);
}

// Hash probing: deleted slots are passed over, a table with no empty slot ends after one round, a
// block without the exists flag is no file, and a neutral-locale entry wins.
TEST(MpqReader, ProbesTheHashTableAsTheGameDoes) {
  const auto withHashes = [](const std::function<void(Bytes&)>& edit) {
    Bytes image = sampleArchive();
    Bytes table = decodedTable(image, kHashOffsetField, kHashCountField, "(hash table)");
    edit(table);
    storeTable(image, kHashOffsetField, table, "(hash table)");
    return image;
  };
  const auto slotOf = [](const Bytes& image, const char* name) {
    std::string error;
    auto a = mpq::Archive::open(image, error);
    return a->findSlot(name);
  };
  const Bytes original = sampleArchive();
  const std::uint32_t aSlot = *slotOf(original, "a.txt");
  const std::uint32_t mask = 3;

  // Move "a.txt" one slot further and mark its start slot deleted (when it is not b's slot).
  const std::uint32_t bSlot = *slotOf(original, "b.txt");
  if (((aSlot + 1) & mask) != bSlot) {
    Bytes image = withHashes([&](Bytes& t) {
      const std::uint32_t next = (aSlot + 1) & mask;
      std::copy(t.begin() + aSlot * 16, t.begin() + aSlot * 16 + 16, t.begin() + next * 16);
      put32(t, aSlot * 16 + 12, mpq::kHashSlotDeleted);
    });
    std::string error;
    EXPECT_EQ(*mpq::Archive::open(image, error)->read("a.txt", error), kStored);
  }

  // Every slot used: a missing name is not found, and the probe ends.
  Bytes full = withHashes([&](Bytes& t) {
    for (std::uint32_t i = 0; i < 4; ++i)
      if (i != aSlot && i != bSlot) std::copy(t.begin() + aSlot * 16, t.begin() + aSlot * 16 + 16, t.begin() + i * 16);
  });
  EXPECT_FALSE(slotOf(full, "missing.txt"));

  // A block without the exists flag is no file.
  Bytes gone = sampleArchive();
  editBlock(gone, "a.txt", 12, 0);
  EXPECT_FALSE(slotOf(gone, "a.txt"));

  // Several entries for "a.txt" along the probe: the last neutral one wins over earlier neutral
  // ones and over other locales (a protection puts a decoy scenario first).
  Bytes locales = withHashes([&](Bytes& t) {
    for (std::uint32_t i = 0; i < 4; ++i)
      if (i != bSlot) std::copy(t.begin() + aSlot * 16, t.begin() + aSlot * 16 + 16, t.begin() + i * 16);
  });
  std::string error;
  auto archive = mpq::Archive::open(locales, error);
  const std::uint32_t start = mpq::hashName("a.txt", mpq::HashKind::tableOffset) & mask;
  std::uint32_t last = start;
  for (std::uint32_t i = 0; i < 4; ++i)
    if (((start + i) & mask) != bSlot) last = (start + i) & mask;
  EXPECT_EQ(archive->findSlot("a.txt"), last);
  Bytes foreign = withHashes([&](Bytes& t) {
    for (std::uint32_t i = 0; i < 4; ++i)
      if (i != bSlot) std::copy(t.begin() + aSlot * 16, t.begin() + aSlot * 16 + 16, t.begin() + i * 16);
    put16(t, last * 16 + 8, 0x409);
  });
  archive = mpq::Archive::open(foreign, error);
  const auto found = archive->findSlot("a.txt");
  ASSERT_TRUE(found);
  EXPECT_NE(*found, last);
}

// The lookup finds, in random tables of every kind of slot (full ones, cut ones), the slot the
// game's walk of the probe finds (written out here slot by slot).
TEST(MpqReader, FindsTheSlotTheProbeWalkFindsInRandomTables) {
  mpq::Writer writer(16);
  std::string error;
  ASSERT_TRUE(writer.add("a.txt", kStored, {}, error)) << error;
  ASSERT_TRUE(writer.add("b.txt", kPacked, {}, error)) << error;
  const Bytes original = writer.finish();
  const Bytes table = decodedTable(original, kHashOffsetField, kHashCountField, "(hash table)");
  const auto entryOf = [&](const char* name) {
    std::string e;
    const std::uint32_t at = *mpq::Archive::open(original, e)->findSlot(name) * 16;
    return Bytes(table.begin() + at, table.begin() + at + 16);
  };
  const Bytes a = entryOf("a.txt"), b = entryOf("b.txt");
  const auto walk = [](const mpq::Archive& archive, const std::string& name) {
    const std::uint32_t loaded = archive.hashSlotCount();
    const std::uint32_t mask = (archive.header().hashTableCount & 0x0FFFFFFF) - 1;
    std::uint32_t index = mpq::hashName(name, mpq::HashKind::tableOffset) & mask;
    std::optional<std::uint32_t> neutral, other;
    for (std::uint32_t step = 0; step < loaded; ++step) {
      if (index >= loaded) index = 0;
      const mpq::SlotInfo slot = archive.slot(index);
      if (slot.blockIndex == mpq::kHashSlotEmpty) break;
      if (slot.used && slot.nameA == mpq::hashName(name, mpq::HashKind::nameA) &&
          slot.nameB == mpq::hashName(name, mpq::HashKind::nameB))
        (slot.locale == 0 ? neutral : other) = index;
      index = (index + 1) & mask;
    }
    return neutral ? neutral : other;
  };
  std::mt19937 rng(5);
  for (int trial = 0; trial < 400; ++trial) {
    Bytes edited = table;
    for (std::uint32_t i = 0; i < 16; ++i) {
      Bytes entry;
      switch (rng() % 7) {
        case 0: entry = Bytes(16, 0xFF); break;  // never used
        case 1: entry = a; mpq::storeU32(&entry[12], mpq::kHashSlotDeleted); break;
        case 2: entry = a; mpq::storeU16(&entry[8], 0x409); break;  // another locale
        case 3: entry = a; mpq::storeU32(&entry[12], 9); break;     // no such block
        case 4: entry = b; break;
        default: entry = a; break;
      }
      std::copy(entry.begin(), entry.end(), edited.begin() + i * 16);
    }
    Bytes image = original;
    storeTable(image, kHashOffsetField, edited, "(hash table)");
    // Every fourth table declares 32 slots: it is cut by the end of the file after the block table.
    if (trial % 4 == 3) put32(image, kHashCountField, 32);
    auto archive = mpq::Archive::open(image, error);
    ASSERT_TRUE(archive) << error;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      ASSERT_EQ(archive->findSlot(name), walk(*archive, name)) << "trial " << trial << ", " << name;
  }
}

TEST(MpqReader, ListsSlotsWithNamesFromTheArchivesListfileAndTheCaller) {
  mpq::Writer writer(8);
  std::string error;
  const std::string listfile = "staredit\\wav\\a.wav\r\nother.txt\n";
  ASSERT_TRUE(writer.add("(listfile)", Bytes(listfile.begin(), listfile.end()), {}, error));
  ASSERT_TRUE(writer.add("staredit\\scenario.chk", kStored, {}, error));
  ASSERT_TRUE(writer.add("staredit\\wav\\a.wav", kStored, {}, error));
  ASSERT_TRUE(writer.add("hidden.bin", kStored, {}, error));
  ASSERT_TRUE(writer.add("caller.bin", kStored, {}, error));
  auto archive = mpq::Archive::open(writer.finish(), error);
  ASSERT_TRUE(archive) << error;
  const auto slots = mpq::listArchive(*archive, std::vector<std::string>{"caller.bin"});
  ASSERT_EQ(slots.size(), 8u);
  std::multiset<std::string> named;
  int unnamed = 0, empty = 0;
  for (const auto& s : slots) {
    if (s.status == mpq::SlotStatus::named) named.insert(s.name);
    if (s.status == mpq::SlotStatus::unnamed) ++unnamed;
    if (s.status == mpq::SlotStatus::empty) ++empty;
  }
  EXPECT_EQ(named, (std::multiset<std::string>{"(listfile)", "staredit\\scenario.chk", "staredit\\wav\\a.wav", "caller.bin"}));
  EXPECT_EQ(unnamed, 1);
  EXPECT_EQ(empty, 3);
}

// A sector whose stream ends before the sector is full (protected maps do this; StarCraft still
// reads them) reads as the decoded bytes followed by zeros.
TEST(MpqReader, ZeroFillsASectorWhoseStreamEndsEarly) {
  const Bytes text = mpqtest::textBytes(4000, 21);
  for (std::uint32_t flags : {mpq::kFileCompress, mpq::kFileImplode}) {
    mpq::Writer writer(1);
    std::string error;
    ASSERT_TRUE(writer.add("short", text, {flags, mpq::kCompressionImplode, 0}, error));
    Bytes image = writer.finish();
    editBlock(image, "short", 8, 4096);  // the file claims a whole sector
    auto archive = mpq::Archive::open(image, error);
    ASSERT_TRUE(archive) << error;
    const auto data = archive->read("short", error);
    ASSERT_TRUE(data) << error;
    Bytes expected = text;
    expected.resize(4096, 0);
    EXPECT_EQ(*data, expected);
  }
}

// The adjusted-key flag alone (without 0x10000) still means an encrypted file to the game.
TEST(MpqReader, DecryptsAFileMarkedOnlyWithTheAdjustedKeyFlag) {
  mpq::Writer writer(1);
  std::string error;
  ASSERT_TRUE(writer.add("dir\\k.txt", kStored, {}, error));
  Bytes image = writer.finish();
  mpq::BlockEntry block = writer.files()[0].block;
  block.flags = mpq::kFileExists | mpq::kFileAdjustedKey;
  editBlock(image, "dir\\k.txt", 12, block.flags);
  // Encrypt the stored file the way the game would have: sector i with key + i.
  const std::uint32_t key = mpq::fileKey("dir\\k.txt", block);
  for (std::uint32_t i = 0; i * 4096 < kStored.size(); ++i) {
    const std::size_t start = block.offset + i * 4096;
    const std::size_t length = std::min<std::size_t>(4096, kStored.size() - i * 4096);
    mpq::encryptBytes(std::span(image).subspan(start, length), key + i);
  }
  auto archive = mpq::Archive::open(image, error);
  ASSERT_TRUE(archive) << error;
  const auto data = archive->read("DIR/K.TXT", error);
  ASSERT_TRUE(data) << error;
  EXPECT_EQ(*data, kStored);
}

TEST(MpqListfile, SplitsLinesAndToleratesCarriageReturns) {
  EXPECT_EQ(mpq::splitLines("a\r\nb c\n\n\r\nd"), (std::vector<std::string>{"a", "b c", "d"}));
  EXPECT_EQ(mpq::splitLines(""), std::vector<std::string>{});
  EXPECT_EQ(mpq::splitLines("only"), std::vector<std::string>{"only"});
}

}  // namespace
