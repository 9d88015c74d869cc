// Sealing and opening the portable backup file. The same tests run on the
// Linux (OpenSSL) and the Windows (CNG) builds: the fixed files below were
// sealed by each build and by an independent reader of the layout, so a
// backup written by either opens with the other.
#include "crypto/backup_file.h"

#include <gtest/gtest.h>

#include "crypto/unhex.h"

namespace quorel {
namespace {

// Few rounds keep the many openings below fast; the count is the file's own.
constexpr uint32_t kFewIterations = 1000;
const std::string kPassword = "mot de passe — كلمة";
const std::string kState = "{\"settings\":{\"storeName\":\"Atelier Étoile — ورشة\"},\"seq\":7}";

// The outcome as text, so a failure shows which error came instead.
std::string Outcome(const std::variant<std::string, BackupError>& r) {
  if (const std::string* text = std::get_if<std::string>(&r)) return "opened: " + *text;
  switch (std::get<BackupError>(r)) {
    case BackupError::kNotABackup:
      return "not a backup";
    case BackupError::kNewerVersion:
      return "newer version";
    case BackupError::kWrongPassword:
      return "wrong password";
    case BackupError::kCipherFailure:
      return "cipher failure";
  }
  return "unknown error";
}

std::string Sealed(std::string_view state, std::string_view password = kPassword,
                   uint32_t iterations = kFewIterations) {
  auto sealed = SealBackup(state, password, iterations);
  EXPECT_TRUE(std::holds_alternative<std::string>(sealed)) << Outcome(sealed);
  return std::holds_alternative<std::string>(sealed) ? std::get<std::string>(sealed) : "";
}

TEST(BackupFileTest, RoundTripAndLayout) {
  const struct {
    std::string name, state;
    uint32_t iterations;
  } cases[] = {
      {"empty state", "", kFewIterations},
      {"Arabic and French", kState, kFewIterations},
      {"one round", "{\"seq\":1}", 1},
      {"a megabyte of every byte value", std::string(1 << 20, '\xff') + std::string(1, '\0'),
       kFewIterations},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Sealed(c.state, kPassword, c.iterations);
    ASSERT_EQ(file.size(), kBackupHeaderBytes + c.state.size() + 16);
    EXPECT_EQ(file.substr(0, 8), "QRBACKUP");
    EXPECT_EQ(file.substr(8, 3), std::string("\x00\x01\x01", 3));  // version 1, PBKDF2
    const std::string count{static_cast<char>(c.iterations >> 24),
                            static_cast<char>(c.iterations >> 16),
                            static_cast<char>(c.iterations >> 8), static_cast<char>(c.iterations)};
    EXPECT_EQ(file.substr(11, 4), count);
    EXPECT_EQ(Outcome(OpenBackup(file, kPassword)), "opened: " + c.state);
  }
}

TEST(BackupFileTest, EachSealHasItsOwnSaltAndNonce) {
  const std::string a = Sealed(kState), b = Sealed(kState);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a.substr(15, 16), b.substr(15, 16));  // salt
  EXPECT_NE(a.substr(31, 12), b.substr(31, 12));  // nonce
  EXPECT_NE(a.substr(kBackupHeaderBytes), b.substr(kBackupHeaderBytes));
}

TEST(BackupFileTest, TheTillsOwnCountIsWrittenAndOpens) {
  auto sealed = SealBackup(kState, kPassword);
  ASSERT_TRUE(std::holds_alternative<std::string>(sealed)) << Outcome(sealed);
  const std::string& file = std::get<std::string>(sealed);
  static_assert(kBackupIterations == 0x000927c0);
  EXPECT_EQ(file.substr(11, 4), std::string("\x00\x09\x27\xc0", 4));
  EXPECT_EQ(Outcome(OpenBackup(file, kPassword)), "opened: " + kState);
}

TEST(BackupFileTest, ZeroRoundsCannotSeal) {
  EXPECT_EQ(Outcome(SealBackup(kState, kPassword, 0)), "cipher failure");
}

TEST(BackupFileTest, AnotherPasswordIsRefused) {
  const std::string file = Sealed(kState);
  for (const std::string& other : {std::string(), std::string("mot de passe"), kPassword + " ",
                                   kPassword.substr(1), std::string("mot de passe — كلمه")}) {
    EXPECT_EQ(Outcome(OpenBackup(file, other)), "wrong password") << other;
  }
}

TEST(BackupFileTest, FilesSealedElsewhereOpen) {
  // kState under kPassword with 1000 rounds. The first file was written by a
  // short Python script from the layout alone (hashlib's PBKDF2, the
  // cryptography package's AES-GCM; salt 00..0f, nonce 10..1b); the others by
  // SealBackup in the Linux build and in the Windows build under Wine, each
  // also opened by that script.
  const struct {
    std::string name, hex;
  } cases[] = {
      {"independent reader",
       "51524241434b5550000101000003e8000102030405060708090a0b0c0d0e0f101112131415161718191a1b5b"
       "40b4167510c9b5464c4d33e061072c10d5240c21b23614c567d6cb096a84140b0e511af0072cfbab4063f8ec"
       "f4d04f8d940e5e7a6a3c31ec3a58dc488dfe8d9350c655a1bf2486b50323c7919d4e7b1f"},
      {"sealed with OpenSSL",
       "51524241434b5550000101000003e81147f5dce409ce36d58ec69aae6e433b08408e413ca4f91da7711e33ab"
       "386ff266703589d24639cdb474595691094275d209b02ac89d078513cbb90d9d96dfe22b73c8afd2531bd477"
       "f0e1cabd6add24108a25208763f45d4ff8e1e68d60a13bd67342f5077858c872a42ffe9c"},
      {"sealed with CNG",
       "51524241434b5550000101000003e818856b85597a9e4b2a27a3216ad2b6ea1d55aa993f9af94ccdd6765c7d"
       "99f004ffbe56af0fb2e587746d6e97110234051b7aa386a7fec3a5348a8acfe2d5811d847f9ebe3354421e08"
       "0e63d692403523c43cc83dfaa7c178f98782556767954f5fec314486512ff807a4fc98d9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(OpenBackup(Unhex(c.hex), kPassword)), "opened: " + kState) << c.name;
  }
}

TEST(BackupFileTest, EveryTruncationIsRefused) {
  const std::string file = Sealed("{\"seq\":1}");
  for (size_t n = 0; n < file.size(); ++n) {
    EXPECT_EQ(Outcome(OpenBackup(file.substr(0, n), kPassword)),
              n < kBackupHeaderBytes + 16 ? "not a backup" : "wrong password")
        << n << " bytes";
  }
  EXPECT_EQ(Outcome(OpenBackup(file + '\0', kPassword)), "wrong password");
}

TEST(BackupFileTest, AChangedFieldIsRefusedWithItsReason) {
  const std::string file = Sealed("{\"seq\":1}");
  const long tag = static_cast<long>(file.size()) - 16;
  // `bytes` replace the file's from `at`, or are XORed into them when `flip`.
  const struct {
    std::string name;
    long at;
    std::string bytes;
    bool flip;
    std::string outcome;
  } cases[] = {
      {"name's first letter", 0, "X", false, "not a backup"},
      {"name's last letter", 7, "p", false, "not a backup"},
      {"version 0", 8, std::string("\x00\x00", 2), false, "not a backup"},
      {"version 2", 8, std::string("\x00\x02", 2), false, "newer version"},
      {"version 257", 8, "\x01", true, "newer version"},
      {"version 2 with an unknown derivation", 8, std::string("\x00\x02\x07", 3), false,
       "newer version"},
      {"derivation 0", 10, std::string("\x00", 1), false, "not a backup"},
      {"derivation 2", 10, "\x02", false, "not a backup"},
      {"0 rounds", 11, std::string(4, '\0'), false, "not a backup"},
      {"rounds one above the cap", 11, std::string("\x00\x1e\x84\x81", 4), false, "not a backup"},
      {"ten million rounds", 11, std::string("\x00\x98\x96\x80", 4), false, "not a backup"},
      {"rounds all ones", 11, "\xff\xff\xff\xff", false, "not a backup"},
      {"rounds one more", 14, "\x01", true, "wrong password"},
      {"salt's first byte", 15, "\x01", true, "wrong password"},
      {"salt's last byte", 30, "\x80", true, "wrong password"},
      {"nonce's first byte", 31, "\x01", true, "wrong password"},
      {"nonce's last byte", 42, "\x80", true, "wrong password"},
      {"body's first byte", 43, "\x01", true, "wrong password"},
      {"body's last byte", tag - 1, "\x80", true, "wrong password"},
      {"tag's first byte", tag, "\x01", true, "wrong password"},
      {"tag's last byte", tag + 15, "\x80", true, "wrong password"},
  };
  static_assert(kBackupMaxIterations + 1 == 0x001e8481);
  for (const auto& c : cases) {
    std::string changed = file;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      char& b = changed[static_cast<size_t>(c.at) + i];
      b = c.flip ? static_cast<char>(b ^ c.bytes[i]) : c.bytes[i];
    }
    ASSERT_NE(changed, file) << c.name;
    EXPECT_EQ(Outcome(OpenBackup(changed, kPassword)), c.outcome) << c.name;
  }
}

TEST(BackupFileTest, AnyFlippedBitIsRefused) {
  const std::string file = Sealed("{}");
  for (size_t i = 0; i < file.size(); ++i) {
    for (unsigned char bit : {0x01, 0x80}) {
      // A high bit in the rounds count asks for millions of rounds: the
      // table above covers that field's larger changes.
      if (bit == 0x80 && i >= 11 && i < 15) continue;
      std::string changed = file;
      changed[i] = static_cast<char>(changed[i] ^ bit);
      EXPECT_FALSE(std::holds_alternative<std::string>(OpenBackup(changed, kPassword)))
          << "byte " << i << " bit " << int(bit);
    }
  }
}

}  // namespace
}  // namespace quorel
