// The MPQ hash and cipher: one 1280-entry table drives both the name hashes and the stream
// cipher that protects the hash table, the block table and encrypted files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mpq/format.h"

namespace mpq {

// Hashes a name the way the archive does: letters are compared without case and '/' counts as
// '\', so "staredit/scenario.chk" and "STAREDIT\Scenario.chk" are the same file.
std::uint32_t hashName(std::string_view name, HashKind kind);

// The key of a table, e.g. tableKey("(hash table)").
inline std::uint32_t tableKey(std::string_view name) { return hashName(name, HashKind::fileKey); }

// The key of a file: the hash of its name without folders; with the adjusted-key flag (0x20000)
// it is further mixed with the block's offset and the file's size, so that the same file stored
// at another place has another key.
std::uint32_t fileKey(std::string_view name, const BlockEntry& block);

// Encrypts or decrypts whole little-endian u32 words in place; trailing bytes (size % 4) are left
// as they are, as the format requires.
void encryptBytes(std::span<std::uint8_t> bytes, std::uint32_t key);
void decryptBytes(std::span<std::uint8_t> bytes, std::uint32_t key);

}  // namespace mpq
