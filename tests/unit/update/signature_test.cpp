#include "update/minisign.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>

namespace vm {
namespace {

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A signing key of the test's own, written out in the formats of the
// signing tool.
struct Signer {
    std::shared_ptr<EVP_PKEY> key;
    std::string key_id;

    explicit Signer(std::string id) : key_id(std::move(id)) {
        EVP_PKEY* k = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &k);
        key.reset(k, EVP_PKEY_free);
    }

    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        std::string sig(64, '\0');
        size_t len = 64;
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }

    std::string public_key_file_base64() const {
        std::string raw(32, '\0');
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
        return base64("untrusted comment: minisign public key 0000000000000000\n" + base64("Ed" + key_id + raw) + "\n");
    }

    std::string signature_file(const std::string& package, const std::string& trusted_comment,
                               const std::string& algorithm = "ED") const {
        std::string digest(64, '\0');
        unsigned int n = 64;
        EVP_Digest(package.data(), package.size(), reinterpret_cast<unsigned char*>(digest.data()), &n, EVP_blake2b512(),
                   nullptr);
        const std::string sig = sign(algorithm == "ED" ? digest : package);
        const std::string global = sign(sig + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" + base64(algorithm + key_id + sig) +
               "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n";
    }
};

TEST(UpdateKey, TheConfiguredFormIs152CharactersAndReadsBack) {
    const Signer signer("ABCDEFGH");
    const std::string text = signer.public_key_file_base64();
    EXPECT_EQ(text.size(), 152u);
    auto key = parse_update_key(text);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), "ABCDEFGH");
    EXPECT_FALSE(parse_update_key("not base64!"));
    EXPECT_FALSE(parse_update_key(base64("untrusted comment: x\n" + base64("RW12345678") + "\n")));
}

TEST(PackageSignature, AcceptsOnlyTheSignedFileAndVersionWithTheKey) {
    const Signer signer("KEYID001");
    const Signer other_id("KEYID002");
    Signer same_id_other_key("KEYID001");
    const std::string package = "the package's bytes, gzip in real life";
    const std::string comment = "timestamp:1765000000\tfile:vm-0.2.0.tar.gz\tversion:0.2.0";
    const SignedPackage expected{"vm-0.2.0.tar.gz", "0.2.0"};
    auto key = parse_update_key(signer.public_key_file_base64());
    ASSERT_TRUE(key);

    struct Case {
        const char* name;
        std::function<std::string()> signature;
        std::string package;
        const char* error;  // nullptr: accepted
    };
    std::string flipped = package;
    flipped[5] = static_cast<char>(flipped[5] ^ 0x01);
    const Case cases[] = {
        {"good", [&] { return signer.signature_file(package, comment); }, package, nullptr},
        {"good, entries apart by spaces",
         [&] { return signer.signature_file(package, "file:vm-0.2.0.tar.gz version:0.2.0"); }, package, nullptr},
        {"a flipped byte", [&] { return signer.signature_file(package, comment); }, flipped,
         "The update package's signature is not valid"},
        {"another key id", [&] { return other_id.signature_file(package, comment); }, package,
         "The update package is signed with another key"},
        {"another key under the same id", [&] { return same_id_other_key.signature_file(package, comment); }, package,
         "The update package's signature is not valid: its trusted comment was not signed with the key"},
        {"a changed trusted comment",
         [&] {
             std::string s = signer.signature_file(package, comment);
             s.replace(s.find("version:0.2.0"), 13, "version:0.2.1");
             return s;
         },
         package, "The update package's signature is not valid: its trusted comment was not signed with the key"},
        {"another file's signature",
         [&] { return signer.signature_file("other", "timestamp:1\tfile:notes.txt\tversion:0.2.0"); }, package,
         "The update package's signature names another file (notes.txt, not vm-0.2.0.tar.gz)"},
        {"another file's signature without a name", [&] { return signer.signature_file("other", "timestamp:1"); },
         package, "The update package's signature names another file"},
        {"an older package under a newer version",
         [&] { return signer.signature_file(package, "file:vm-0.2.0.tar.gz\tversion:0.1.8"); }, package,
         "The update package's signature names version 0.1.8, not 0.2.0"},
        {"no version", [&] { return signer.signature_file(package, "file:vm-0.2.0.tar.gz"); }, package,
         "The update package's signature names no version"},
        {"the plain form", [&] { return signer.signature_file(package, comment, "Ed"); }, package,
         "The update package's signature is not of the prehashed form"},
        {"not a signature file", [] { return std::string("untrusted comment: x\nAAAA\n"); }, package,
         "The update package's signature cannot be read"},
    };
    for (const Case& c : cases) {
        auto r = verify_package_signature(c.package, c.signature(), *key, expected);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        } else {
            EXPECT_TRUE(r) << c.name << ": " << r.error();
        }
    }
}

}  // namespace
}  // namespace vm
