#include "auth/jwks_cache.h"

namespace vm {

JwksCache JWKS_CACHE;

std::optional<RsaPublicKey> JwksCache::find(const std::string& kid) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(kid);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void JwksCache::insert(const std::string& kid, RsaPublicKey key) {
    std::lock_guard lock(mutex_);
    keys_.insert_or_assign(kid, std::move(key));
}

std::size_t JwksCache::size() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

void JwksCache::clear() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

}  // namespace vm
