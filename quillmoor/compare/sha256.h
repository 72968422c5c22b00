// SHA-256, the hash of digests: a landblock's output and a whole run.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::compare {

// False in a build configured with QUILLMOOR_DIGEST=OFF (one without
// libcrypto for its target, such as a cross build): the hashes are then "".
extern const bool kSha256Available;

// A hash fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  // A copy goes on from where the original is.
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view bytes);
  // Lower-case hexadecimal, 64 digits; the hash cannot be fed afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of `lines` as a line file holds them: each line and a line feed.
std::string lines_sha256(std::span<const std::string> lines);

}  // namespace quillmoor::compare
