/*
 * Makes a uniquely named directory under the system temporary directory at construction, and
 * deletes it along with everything in it at destruction.
 */
#include "quillmoor/test_support/temp_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace quillmoor::test_support {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp fills in the trailing XXXXXX in place. On failure path_ stays empty, and the
  // destructor then does nothing.
  if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillmoor::test_support
