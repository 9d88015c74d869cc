// The floors; see floors.h.
#include "bench/floors.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "crypto/state_cipher.h"

namespace quorel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` to now on the steady clock, kept as a fraction so that runs under a
// millisecond still show.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes that look like a sealed record: no run of one value that a disk
// could store more cheaply.
std::string SealedLooking(size_t bytes) {
  // Each byte is the low eight bits of a 32-bit state advanced by three shift-and-xor steps, so
  // the record is the same on every run and has no long runs of one value.
  std::string record(bytes, '\0');
  uint32_t x = 2463534242u;
  for (char& c : record) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return record;
}

// Reads every value and keeps none.
struct DiscardingHandler : nlohmann::json_sax<nlohmann::json> {
  // Every callback returns true, so the parser reads through to the end; only parse_error returns
  // false, and that makes sax_parse return false.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// Deleter that lets std::unique_ptr free the cipher context on every way out of LoadFloor::Run,
// the throws included.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

AppendFloor::AppendFloor(std::string path, size_t recordBytes)
    : path_(std::move(path)), record_(SealedLooking(recordBytes)) {
  // O_TRUNC starts each bench from an empty file, and O_APPEND puts every write at its end.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
}

AppendFloor::~AppendFloor() {
  if (fd_ >= 0) close(fd_);
  unlink(path_.c_str());
}

double AppendFloor::Run() {
  auto start = Clock::now();
  // A short write counts as a failure. fdatasync waits until the bytes reach the disk, and that
  // wait is what the floor measures.
  if (write(fd_, record_.data(), record_.size()) != static_cast<ssize_t>(record_.size()) ||
      fdatasync(fd_) != 0) {
    throw std::runtime_error("cannot append to " + path_ + ": " + std::strerror(errno));
  }
  return MsSince(start);
}

LoadFloor::LoadFloor(std::string path, std::string fingerprint)
    : path_(std::move(path)), fingerprint_(std::move(fingerprint)) {}

double LoadFloor::Run() {
  auto start = Clock::now();
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) throw std::runtime_error("cannot open " + path_);
  const size_t size = static_cast<size_t>(st.st_size);
  // The buffers only grow, so after the first run a file of the same size needs no allocation.
  if (sealed_.size() < size) sealed_.resize(size);
  for (size_t done = 0; done < size;) {
    ssize_t n = read(fd, sealed_.data() + done, size - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot read " + path_);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);

  // The file holds the nonce, then the ciphertext, then the tag, so a 1,000-byte file holds 1000 −
  // kNonceBytes − kTagBytes bytes of JSON.
  if (size < kNonceBytes + kTagBytes) throw std::runtime_error(path_ + " is too short");
  const size_t length = size - kNonceBytes - kTagBytes;
  if (plain_.size() < length) plain_.resize(length);
  const auto* in = reinterpret_cast<const unsigned char*>(sealed_.data());
  // The key is derived again on every run, so its cost is part of the measured load.
  const DataKey key = DeriveDataKey(fingerprint_);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int out = 0, last = 0;
  // The chain stops at the first failing call. The tag is set after the ciphertext is fed in, and
  // EVP_DecryptFinal_ex checks it, so a wrong key or altered bytes fail there.
  bool opened = ctx &&
                EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), in) == 1 &&
                EVP_DecryptUpdate(ctx.get(), plain_.data(), &out, in + kNonceBytes,
                                  static_cast<int>(length)) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                                    const_cast<unsigned char*>(in + kNonceBytes + length)) == 1 &&
                EVP_DecryptFinal_ex(ctx.get(), plain_.data() + out, &last) == 1;
  if (!opened) throw std::runtime_error(path_ + " does not open with this machine's key");

  DiscardingHandler handler;
  // Parses only the first `length` bytes, since plain_ may still be longer after a larger file
  // read in an earlier run.
  if (!nlohmann::json::sax_parse(plain_.begin(), plain_.begin() + static_cast<ptrdiff_t>(length),
                                 &handler)) {
    throw std::runtime_error(path_ + " does not hold valid JSON");
  }
  // This is set only when the whole run succeeds.
  jsonBytes_ = length;
  return MsSince(start);
}

}  // namespace quorel::bench
