#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace vm::testkit {

std::string base64url(const std::string& bytes);

// An RSA key made at run time, its published form, and tokens signed with it.
class TokenMinter {
public:
    explicit TokenMinter(int bits = 2048);

    // The key as a key set publishes it.
    nlohmann::json jwk(const std::string& kid, const std::string& use = "sig") const;
    // header.payload.signature, RS256-signed over the texts as given.
    std::string rs256(const nlohmann::json& header, const nlohmann::json& payload) const;
    std::string rs256_raw(const std::string& header_text, const std::string& payload_text) const;

    static std::string hs256(const nlohmann::json& header, const nlohmann::json& payload, const std::string& secret);
    static std::string unsigned_token(const nlohmann::json& header, const nlohmann::json& payload);

private:
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace vm::testkit
