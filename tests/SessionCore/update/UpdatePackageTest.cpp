// Test label: update
#include "update/UpdatePackage.h"

#include "base/Bytes.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

struct KeyPair {
  // Both buffers are sized by libsodium's constants before crypto_sign_keypair fills them;
  // sodium_init must succeed before any other sodium call.
  Bytes publicKey = Bytes(crypto_sign_PUBLICKEYBYTES);
  Bytes secretKey = Bytes(crypto_sign_SECRETKEYBYTES);
  KeyPair() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(publicKey.data(), secretKey.data());
  }
  // Keys and signatures travel as Base64 text, the form isSigned takes.
  std::string publicText() const { return Base64::encode(publicKey); }
  std::string sign(const Bytes& message) const {
    Bytes signature(crypto_sign_BYTES);
    // A detached signature is crypto_sign_BYTES long and kept apart from the message, which is
    // signed as given.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
    return Base64::encode(signature);
  }
};

// The base64 text of the first `length` bytes that `text` encodes.
std::string truncated(const std::string& text, size_t length) {
  // value() throws if the text does not decode, so the helper is only used on Base64 it made.
  Bytes bytes = Base64::decode(text).value();
  bytes.resize(length);
  return Base64::encode(bytes);
}

TEST(UpdatePackage, AcceptsOnlyAValidSignatureByTheKey) {
  const KeyPair key;
  const KeyPair other;
  const Bytes archive = toBytes("PK\x03\x04 an archive's bytes");
  const std::string signature = key.sign(archive);
  Bytes changed = archive;
  // Flipping the low bit of byte 7 changes the archive in one byte, which must break the
  // signature.
  changed[7] ^= 0x01;
  // A newline after 40 characters must cause a refusal, so decoding does not skip whitespace
  // inside the signature.
  const std::string wrapped = signature.substr(0, 40) + "\n" + signature.substr(40);

  // Only the exact archive, its signature and the signing key together give true.
  EXPECT_TRUE(UpdatePackage::isSigned(archive, signature, key.publicText()));
  struct Row {
    const char* what;
    Bytes archive;
    std::optional<std::string> signature, key;
  };
  // A 64-byte signature is 88 Base64 characters: 64 is 21 threes plus 1, so the text ends in "==",
  // and dropping two characters leaves it unpadded. The 31- and 33-byte keys sit on either side of
  // the 32-byte public key size.
  const Row rows[] = {
      {"no signature", archive, std::nullopt, key.publicText()},
      {"no key", archive, signature, std::nullopt},
      {"archive changed in one byte", changed, signature, key.publicText()},
      {"signed with another key", archive, other.sign(archive), key.publicText()},
      {"31-byte key", archive, signature, Base64::encode(std::span(key.publicKey).first(31))},
      {"33-byte key", archive, signature, Base64::encode(Bytes(33, 1))},
      {"line break inside the signature", archive, wrapped, key.publicText()},
      {"unpadded signature", archive, signature.substr(0, signature.size() - 2), key.publicText()},
      {"63-byte signature", archive, truncated(signature, 63), key.publicText()},
      {"empty signature", archive, "", key.publicText()},
      {"all-zero key", archive, signature, Base64::encode(Bytes(32, 0))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(UpdatePackage::isSigned(row.archive, row.signature, row.key));
  }
}

}  // namespace
