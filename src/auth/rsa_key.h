#pragma once

#include "util/result.h"

#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace vm {

// An RSA public key. Copies share one immutable OpenSSL key, which OpenSSL
// allows several threads to verify with at the same time.
class RsaPublicKey {
public:
    // From a published key's modulus and exponent (unpadded Base64url of
    // their big-endian bytes).
    static Result<RsaPublicKey> from_components(std::string_view n_base64url, std::string_view e_base64url);

    // RSASSA-PKCS1-v1_5 with SHA-256 over `message`.
    bool verify_rs256(std::string_view message, std::string_view signature) const;

private:
    explicit RsaPublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vm
