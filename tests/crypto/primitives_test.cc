// Known answers for this platform's primitives. The same vectors run on the
// Linux (OpenSSL) and the Windows (CNG) builds, so a file either one seals
// opens with the other. The vectors were computed with Python's
// cryptography package.
#include "crypto/primitives.h"

#include <gtest/gtest.h>

#include "crypto/hex.h"
#include "crypto/state_cipher.h"

namespace quorel {
namespace {

std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(PrimitivesTest, Sha256KnownAnswers) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& [input, digest] : cases) {
    Sha256Digest d = Sha256(input);
    EXPECT_EQ(Hex(d), digest) << input;
  }
}

TEST(PrimitivesTest, AesGcmKnownAnswersBothWays) {
  AesKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  const std::string nonce = Unhex("cafebabefacedbaddecaf888");
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  const std::pair<std::string, std::string> cases[] = {
      {"", "5b0a77e3716cc7e86cf71b26dee7d5a4"},
      {"{\"seq\":1}", "f181d343db58752a3bc4b43b0f03536d5553c1af264679054c"},
      {"Réparé — تم", "d8600956cb088cb266e9dd495bc523e68829a1c1e8da629c46552ad8530e04a280"},
  };
  for (const auto& [plaintext, sealedHex] : cases) {
    std::string out(plaintext.size(), '\0');
    unsigned char tag[16];
    ASSERT_TRUE(AesGcmSeal(key, n, plaintext, reinterpret_cast<unsigned char*>(out.data()), tag));
    EXPECT_EQ(Hex({reinterpret_cast<const unsigned char*>(out.data()), out.size()}) + Hex(tag),
              sealedHex);

    std::string sealed = Unhex(sealedHex);
    std::string body = sealed.substr(0, sealed.size() - 16);
    std::string opened(body.size(), '\0');
    const auto* expectedTag = reinterpret_cast<const unsigned char*>(sealed.data() + body.size());
    ASSERT_TRUE(
        AesGcmOpen(key, n, body, expectedTag, reinterpret_cast<unsigned char*>(opened.data())));
    EXPECT_EQ(opened, plaintext);
    unsigned char wrongTag[16];
    std::copy_n(expectedTag, 16, wrongTag);
    wrongTag[15] ^= 1;
    EXPECT_FALSE(
        AesGcmOpen(key, n, body, wrongTag, reinterpret_cast<unsigned char*>(opened.data())));
  }
}

TEST(PrimitivesTest, RandomBytesDiffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  EXPECT_NE(Hex(a), Hex(b));
}

TEST(PrimitivesTest, AStateFileSealedElsewhereOpens) {
  // nonce 000102...0b, key from this fingerprint, sealed by another tool.
  const std::string fingerprint =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string file = Unhex(
      "000102030405060708090a0be7b8c54c82a0563758ae5f58f850b8b00dff69d2e85d539828506771b3ee5df0"
      "b359683f88bd6e2502ed8df398dbb67f3a486a20a75022d71fc55ae3d7f584ec3c545a01");
  auto opened = decrypt(fingerprint, file);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            "{\"settings\":{\"storeName\":\"Atelier Étoile\"},\"seq\":3}");
}

}  // namespace
}  // namespace quorel
