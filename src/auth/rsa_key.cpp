#include "auth/rsa_key.h"

#include "auth/base64url.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace vm {
namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string openssl_error(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

std::unique_ptr<BIGNUM, BnFree> to_bignum(const std::string& bytes) {
    return std::unique_ptr<BIGNUM, BnFree>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

Result<RsaPublicKey> RsaPublicKey::from_components(std::string_view n_base64url, std::string_view e_base64url) {
    using R = Result<RsaPublicKey>;
    auto n_bytes = decode_base64url(n_base64url);
    if (!n_bytes) return R::failure("modulus: " + n_bytes.error());
    auto e_bytes = decode_base64url(e_base64url);
    if (!e_bytes) return R::failure("exponent: " + e_bytes.error());
    if (n_bytes->empty()) return R::failure("modulus is empty");
    if (e_bytes->empty()) return R::failure("exponent is empty");

    auto n = to_bignum(*n_bytes);
    auto e = to_bignum(*e_bytes);
    if (!n || !e) return R::failure(openssl_error("cannot read the key's numbers"));

    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return R::failure(openssl_error("cannot build the key's parameters"));
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params) return R::failure(openssl_error("cannot build the key's parameters"));

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 || !raw)
        return R::failure(openssl_error("not a usable RSA public key"));
    return RsaPublicKey(std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free));
}

bool RsaPublicKey::verify_rs256(std::string_view message, std::string_view signature) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return false;
    bool ok = EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key_.get(), nullptr) == 1 &&
              EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    // A refused signature leaves its reason on this thread's error queue.
    ERR_clear_error();
    return ok;
}

}  // namespace vm
