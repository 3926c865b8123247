#pragma once

#include "auth/rsa_key.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vm {

// Signing keys by key identifier. Entries are never evicted or refreshed:
// once a key identifier is found it verifies tokens until the process ends.
// The lock covers one lookup or one insertion, never a network fetch.
class JwksCache {
public:
    std::optional<RsaPublicKey> find(const std::string& kid) const;
    // Replaces an entry a concurrent verification put there meanwhile.
    void insert(const std::string& kid, RsaPublicKey key);
    std::size_t size() const;
    // Tests only.
    void clear();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, RsaPublicKey> keys_;
};

// The process-wide cache the protected commands verify with.
extern JwksCache JWKS_CACHE;

}  // namespace vm
