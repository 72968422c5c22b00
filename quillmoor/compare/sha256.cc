/*
 * Hashes with SHA-256 through OpenSSL's EVP digest interface when QUILLMOOR_DIGEST is set;
 * otherwise every method does nothing and every digest is "". The EVP context lives in State
 * behind a pointer, and a copy duplicates it so that both hashes can be fed on separately.
 */
#include "quillmoor/compare/sha256.h"

#if QUILLMOOR_DIGEST
#include <openssl/evp.h>
#endif

#include "quillmoor/common/hex.h"

namespace quillmoor::compare {

#if QUILLMOOR_DIGEST
const bool kSha256Available = true;

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

// The digest is initialised here, so update can be called at once.
Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr); }

Sha256::Sha256(const Sha256& other) : state_(std::make_unique<State>()) {
  EVP_MD_CTX_copy_ex(state_->context, other.state_->context);
}

Sha256& Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
  return *this;
}

std::string Sha256::hex_digest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->context, md, &size);
  return common::hex_bytes(std::span<const unsigned char>(md, size));
}
#else
const bool kSha256Available = false;

struct Sha256::State {};

Sha256::Sha256() = default;
Sha256::Sha256(const Sha256&) {}
Sha256& Sha256::update(std::string_view) { return *this; }
std::string Sha256::hex_digest() { return ""; }
#endif

// Defined here, where State is complete, as the unique_ptr to it requires.
Sha256::~Sha256() = default;

std::string sha256_hex(std::string_view bytes) { return Sha256().update(bytes).hex_digest(); }

std::string lines_sha256(std::span<const std::string> lines) {
  Sha256 hash;
  // A line feed follows every line, the last included: {"a", "b"} hashes "a\nb\n", and no lines
  // hash the empty input.
  for (const auto& line : lines) hash.update(line).update("\n");
  return hash.hex_digest();
}

}  // namespace quillmoor::compare
