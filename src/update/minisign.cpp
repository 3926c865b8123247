#include "update/minisign.h"

#include "update/base64.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

namespace vm {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::uint8_t* signature,
                    std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 64) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<char*>(digest), length);
}

// The value of a "name:value" entry of the trusted comment; entries are
// separated by tabs or spaces.
std::optional<std::string_view> comment_entry(std::string_view comment, std::string_view name) {
    std::size_t at = 0;
    while (at < comment.size()) {
        while (at < comment.size() && (comment[at] == '\t' || comment[at] == ' ')) ++at;
        std::size_t end = at;
        while (end < comment.size() && comment[end] != '\t' && comment[end] != ' ') ++end;
        const std::string_view entry = comment.substr(at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == ':') {
            return entry.substr(name.size() + 1);
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace

Result<UpdateKey> parse_update_key(std::string_view base64_key_file) {
    using R = Result<UpdateKey>;
    const auto file = decode_base64(base64_key_file);
    if (!file) return R::failure("The update key is not valid: it is not Base64");
    const auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
        return R::failure("The update key is not valid: it is not a minisign public key");
    }
    const auto key = decode_base64(lines[1]);
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
        return R::failure("The update key is not valid: it is not an Ed25519 key");
    }
    UpdateKey out;
    for (std::size_t i = 0; i < 8; ++i) out.key_id[i] = static_cast<std::uint8_t>((*key)[2 + i]);
    for (std::size_t i = 0; i < 32; ++i) out.public_key[i] = static_cast<std::uint8_t>((*key)[10 + i]);
    return out;
}

Result<void> verify_package_signature(std::string_view package, std::string_view signature_file,
                                      const UpdateKey& key, const SignedPackage& expected) {
    using R = Result<void>;
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return R::failure("The update package's signature cannot be read");
    }
    const auto signature = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    if (!signature || signature->size() != 74 || !global || global->size() != 64) {
        return R::failure("The update package's signature cannot be read");
    }
    // "ED" is the prehashed form; the plain "Ed" form would need the whole
    // package in the signature check and is not what the releases use.
    if ((*signature)[0] != 'E' || (*signature)[1] != 'D') {
        return R::failure("The update package's signature is not of the prehashed form");
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (static_cast<std::uint8_t>((*signature)[2 + i]) != key.key_id[i]) {
            return R::failure("The update package is signed with another key");
        }
    }
    const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(signature->data() + 10);
    const std::string_view trusted = lines[2].substr(kTrusted.size());

    // The trusted comment counts only once the global signature vouches
    // for it; it is checked before the package so that a signature of
    // another file or version is named as such.
    std::string global_message(signature->data() + 10, 64);
    global_message.append(trusted.data(), trusted.size());
    if (!ed25519_verify(key.public_key, reinterpret_cast<const std::uint8_t*>(global->data()), global_message)) {
        return R::failure("The update package's signature is not valid: its trusted comment was not signed with the key");
    }
    const auto file = comment_entry(trusted, "file");
    if (!file || *file != expected.file_name) {
        return R::failure("The update package's signature names another file" +
                          (file ? " (" + std::string(*file) + ", not " + expected.file_name + ")" : std::string()));
    }
    const auto version = comment_entry(trusted, "version");
    if (!version) return R::failure("The update package's signature names no version");
    if (*version != expected.version) {
        return R::failure("The update package's signature names version " + std::string(*version) + ", not " +
                          expected.version);
    }
    const auto digest = blake2b512(package);
    if (!digest) return R::failure("The update package's signature cannot be checked");
    if (!ed25519_verify(key.public_key, sig_bytes, *digest)) {
        return R::failure("The update package's signature is not valid");
    }
    return Ok{};
}

}  // namespace vm
