#include "unit/auth/kit/token_minter.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

namespace vm::testkit {
namespace {

std::string bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("EVP_PKEY_get_bn_param");
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return bytes;
}

}  // namespace

std::string base64url(const std::string& bytes) {
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    std::string text(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

TokenMinter::TokenMinter(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key) throw std::runtime_error("EVP_RSA_gen");
    key_.reset(key, EVP_PKEY_free);
}

nlohmann::json TokenMinter::jwk(const std::string& kid, const std::string& use) const {
    return {{"kty", "RSA"},
            {"alg", "RS256"},
            {"kid", kid},
            {"use", use},
            {"n", base64url(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N))},
            {"e", base64url(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E))}};
}

std::string TokenMinter::rs256(const nlohmann::json& header, const nlohmann::json& payload) const {
    return rs256_raw(header.dump(), payload.dump());
}

std::string TokenMinter::rs256_raw(const std::string& header_text, const std::string& payload_text) const {
    const std::string signed_part = base64url(header_text) + "." + base64url(payload_text);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::string sig;
    bool ok = EVP_DigestSignInit_ex(ctx, nullptr, "SHA256", nullptr, nullptr, key_.get(), nullptr) == 1 &&
              EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(signed_part.data()),
                             signed_part.size()) == 1;
    if (ok) {
        sig.resize(len);
        ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                            reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("EVP_DigestSign");
    return signed_part + "." + base64url(sig);
}

std::string TokenMinter::hs256(const nlohmann::json& header, const nlohmann::json& payload, const std::string& secret) {
    const std::string signed_part = base64url(header.dump()) + "." + base64url(payload.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), mac, &len);
    return signed_part + "." + base64url(std::string(reinterpret_cast<const char*>(mac), len));
}

std::string TokenMinter::unsigned_token(const nlohmann::json& header, const nlohmann::json& payload) {
    return base64url(header.dump()) + "." + base64url(payload.dump()) + ".";
}

}  // namespace vm::testkit
