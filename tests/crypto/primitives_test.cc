// Known answers for this platform's primitives. The same vectors run on the
// Linux (OpenSSL) and the Windows (CNG) builds, so a file either one seals
// opens with the other. The vectors were computed with Python's
// cryptography package.
#include "crypto/primitives.h"

#include <gtest/gtest.h>

#include "crypto/state_cipher.h"
#include "crypto/unhex.h"
#include "platform/text.h"

namespace quorel {
namespace {

TEST(PrimitivesTest, Sha256KnownAnswers) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  // Hex gives lowercase digits, which is how the expected digests are written.
  for (const auto& [input, digest] : cases) {
    Sha256Digest d = Sha256(input);
    EXPECT_EQ(Hex(d), digest) << input;
  }
}

TEST(PrimitivesTest, AesGcmKnownAnswersBothWays) {
  AesKey key;
  // Key bytes 0, 1, 2 and so on, one for each index of the key.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  const std::string nonce = Unhex("cafebabefacedbaddecaf888");
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  const std::pair<std::string, std::string> cases[] = {
      {"", "5b0a77e3716cc7e86cf71b26dee7d5a4"},
      {"{\"seq\":1}", "f181d343db58752a3bc4b43b0f03536d5553c1af264679054c"},
      {"Réparé — تم", "d8600956cb088cb266e9dd495bc523e68829a1c1e8da629c46552ad8530e04a280"},
  };
  for (const auto& [plaintext, sealedHex] : cases) {
    // The ciphertext is as long as the plaintext; the 16-byte tag is written separately into tag.
    std::string out(plaintext.size(), '\0');
    unsigned char tag[16];
    ASSERT_TRUE(AesGcmSeal(key, n, plaintext, reinterpret_cast<unsigned char*>(out.data()), tag));
    // Each expected value is ciphertext followed by tag, so the empty plaintext's value is the
    // 32-hex-digit tag alone.
    EXPECT_EQ(Hex({reinterpret_cast<const unsigned char*>(out.data()), out.size()}) + Hex(tag),
              sealedHex);

    std::string sealed = Unhex(sealedHex);
    // Splits the last 16 bytes off as the tag; the rest is the body to open.
    std::string body = sealed.substr(0, sealed.size() - 16);
    std::string opened(body.size(), '\0');
    const auto* expectedTag = reinterpret_cast<const unsigned char*>(sealed.data() + body.size());
    ASSERT_TRUE(
        AesGcmOpen(key, n, body, expectedTag, reinterpret_cast<unsigned char*>(opened.data())));
    EXPECT_EQ(opened, plaintext);
    unsigned char wrongTag[16];
    std::copy_n(expectedTag, 16, wrongTag);
    // One bit changed in the tag's last byte must be enough for opening to fail.
    wrongTag[15] ^= 1;
    EXPECT_FALSE(
        AesGcmOpen(key, n, body, wrongTag, reinterpret_cast<unsigned char*>(opened.data())));
  }
}

TEST(PrimitivesTest, Pbkdf2Sha256KnownAnswers) {
  // RFC 7914, section 11: the first 32 bytes of its 64-byte outputs.
  const struct {
    std::string password, salt;
    uint32_t iterations;
    std::string key;
  } cases[] = {
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
  };
  // Each derived key is 32 bytes, compared as 64 hex digits.
  for (const auto& c : cases) {
    AesKey key{};
    ASSERT_TRUE(Pbkdf2Sha256(c.password, c.salt, c.iterations, key)) << c.password;
    EXPECT_EQ(Hex(key), c.key) << c.password;
  }
  AesKey key{};
  // Zero iterations is refused with false rather than returning a key.
  EXPECT_FALSE(Pbkdf2Sha256("passwd", "salt", 0, key));
}

TEST(PrimitivesTest, AesGcmWithAssociatedDataKnownAnswer) {
  // Test case 16 of McGrew and Viega's paper that defines GCM (AES-256).
  AesKey key;
  const std::string keyBytes =
      Unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  // The 64 hex digits give 32 bytes, which fill the key.
  std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
  const std::string nonce = Unhex("cafebabefacedbaddecaf888");
  const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
  const std::string plaintext = Unhex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
      "49a6b525b16aedf5aa0de657ba637b39");
  const std::string aad = Unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const std::string ciphertext =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
      "56828838c5f61e6393ba7a0abcc9f662";
  const std::string tagHex = "76fc6ece0f4e1768cddf8853bb2d551b";

  std::string out(plaintext.size(), '\0');
  unsigned char tag[16];
  // Here the associated data is passed as the last argument, and it must be passed again to open.
  ASSERT_TRUE(
      AesGcmSeal(key, n, plaintext, reinterpret_cast<unsigned char*>(out.data()), tag, aad));
  EXPECT_EQ(Hex({reinterpret_cast<const unsigned char*>(out.data()), out.size()}), ciphertext);
  EXPECT_EQ(Hex(tag), tagHex);

  const std::string sealed = Unhex(ciphertext);
  const std::string expectedTag = Unhex(tagHex);
  const auto* t = reinterpret_cast<const unsigned char*>(expectedTag.data());
  std::string opened(sealed.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(opened.data());
  ASSERT_TRUE(AesGcmOpen(key, n, sealed, t, o, aad));
  EXPECT_EQ(opened, plaintext);
  // The tag covers the associated data: other data, or none, is refused.
  std::string otherAad = aad;
  otherAad.back() ^= 1;
  EXPECT_FALSE(AesGcmOpen(key, n, sealed, t, o, otherAad));
  // Leaving the associated data out changes what the tag covers, so this open fails as well.
  EXPECT_FALSE(AesGcmOpen(key, n, sealed, t, o));
}

TEST(PrimitivesTest, RandomBytesDiffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  // Two independent 32-byte draws should never match; equal output would point to a fixed or
  // failing source.
  EXPECT_NE(Hex(a), Hex(b));
}

TEST(PrimitivesTest, AStateFileSealedElsewhereOpens) {
  // nonce 000102...0b, key from this fingerprint, sealed by another tool.
  const std::string fingerprint =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string file = Unhex(
      "000102030405060708090a0be7b8c54c82a0563758ae5f58f850b8b00dff69d2e85d539828506771b3ee5df0"
      "b359683f88bd6e2502ed8df398dbb67f3a486a20a75022d71fc55ae3d7f584ec3c545a01");
  // Opening needs only the fingerprint: the key is derived from it, and the nonce is read from the
  // front of the file.
  auto opened = OpenState(fingerprint, file);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            "{\"settings\":{\"storeName\":\"Atelier Étoile\"},\"seq\":3}");
}

}  // namespace
}  // namespace quorel
