// Sealing and opening the state file's bytes.
#include "crypto/state_cipher.h"

#include "platform/text.h"

#include <gtest/gtest.h>

namespace quorel {
namespace {

// The 64-character fingerprint every test here seals under; the derived-key known answer below
// uses this same value.
const std::string kPrint(64, 'a');

std::string Sealed(std::string_view plaintext, const std::string& fp = kPrint) {
  // If sealing fails, the EXPECT records it and std::get throws, which ends the test.
  auto r = SealState(fp, plaintext);
  EXPECT_TRUE(std::holds_alternative<std::string>(r));
  return std::get<std::string>(r);
}

// An empty string means the open succeeded, so the checks below read "" as success.
std::string ErrorOf(const std::variant<std::string, CipherError>& r) {
  const CipherError* e = std::get_if<CipherError>(&r);
  return e ? e->message : "";
}

TEST(StateCipherTest, RoundTripAndLayout) {
  for (const std::string& plaintext :
       {std::string(), std::string("{\"seq\":1}"), std::string(1 << 20, 'x')}) {
    std::string sealed = Sealed(plaintext);
    // 28 bytes are added whatever the length: the 9-byte {"seq":1} seals to 37.
    EXPECT_EQ(sealed.size(), plaintext.size() + 28);
    auto opened = OpenState(kPrint, sealed);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << ErrorOf(opened);
    EXPECT_EQ(std::get<std::string>(opened), plaintext);
  }
}

TEST(StateCipherTest, EachSealIsFresh) {
  std::string a = Sealed("same state"), b = Sealed("same state");
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  EXPECT_NE(a.substr(0, kNonceBytes), b.substr(0, kNonceBytes));
}

TEST(StateCipherTest, ShortInputs) {
  std::string sealed = Sealed("{}");
  for (size_t n = 0; n < sealed.size(); ++n) {
    std::string error = ErrorOf(OpenState(kPrint, sealed.substr(0, n)));
    // Shorter than a nonce gets its own message; from the nonce's length up to one byte short of
    // the whole file, any other non-empty error is expected.
    if (n < kNonceBytes) {
      EXPECT_EQ(error, "données trop courtes") << n;
    } else {
      EXPECT_NE(error, "") << n;
      EXPECT_NE(error, "données trop courtes") << n;
    }
  }
}

TEST(StateCipherTest, AnyFlippedByteOrOtherMachineFails) {
  std::string sealed = Sealed("{\"settings\":{\"storeName\":\"Atelier\"}}");
  for (size_t i = 0; i < sealed.size(); ++i) {
    for (unsigned char bit : {0x01, 0x80}) {
      std::string damaged = sealed;
      damaged[i] = static_cast<char>(damaged[i] ^ bit);
      EXPECT_NE(ErrorOf(OpenState(kPrint, damaged)), "") << "byte " << i;
    }
  }
  // The same bytes opened under another fingerprint's key, then with one extra byte appended; both
  // must fail.
  EXPECT_NE(ErrorOf(OpenState(std::string(64, 'b'), sealed)), "");
  EXPECT_NE(ErrorOf(OpenState(kPrint, sealed + "x")), "");
}

TEST(StateCipherTest, KeyIsTheDigestOfPrefixAndFingerprint) {
  // sha256("HarborShop/v2/data-vault/b07e31d9c5a|" + 64 × "a"), computed
  // with another tool.
  EXPECT_EQ(DataKeyPrefix(), "HarborShop/v2/data-vault/b07e31d9c5a|");
  EXPECT_EQ(Hex(DeriveDataKey(kPrint)),
            "c59d923b265d9c8760299bb5abc6b2cb7274bc5f59926f8614dbb38625c11414");
}

}  // namespace
}  // namespace quorel
