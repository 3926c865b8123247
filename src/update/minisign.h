#pragma once

#include "util/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

// The key that update packages are signed with: the Base64 of a minisign
// public-key file (its comment line and its key line, "Ed" + an 8-byte key
// id + the 32-byte Ed25519 key).
struct UpdateKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};
Result<UpdateKey> parse_update_key(std::string_view base64_key_file);

// What a package's signature must say besides being valid: it is for this
// file and this version, so an older package cannot be offered again
// under a newer version.
struct SignedPackage {
    std::string file_name;
    std::string version;
};

// Checks a minisign signature file (its text) over the package: the
// prehashed form (Ed25519 over the package's BLAKE2b-512), the key id, the
// global signature over the signature and the trusted comment, and the
// trusted comment's "file:" and "version:" entries. Fails with the reason.
Result<void> verify_package_signature(std::string_view package, std::string_view signature_file,
                                      const UpdateKey& key, const SignedPackage& expected);

}  // namespace vm
