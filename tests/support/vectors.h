// The folder of the public test vectors for the vector test programs. A
// program that includes this header fails as a whole, with one message naming
// the folder, when the folder is not there: no test runs on missing input.
#pragma once

#include <gtest/gtest.h>
#include <lumeko_source_paths.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lumeko::testing_support {

// The folder: the LUMEKO_VECTORS_DIR environment variable when set, else the
// build's setting of the same name.
inline std::filesystem::path vectors_dir() {
  const char* chosen = std::getenv("LUMEKO_VECTORS_DIR");
  return chosen != nullptr && *chosen != '\0' ? chosen : LUMEKO_VECTORS_DIR;
}

// The whole of one file of the folder; a missing or unreadable file fails the
// running test, naming its path.
inline std::string read_vector_file(const std::filesystem::path& relative) {
  const std::filesystem::path path = vectors_dir() / relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing test vector file " << path;
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class VectorsFolderCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::filesystem::path dir = vectors_dir();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      FAIL() << "the public test vectors are missing: no folder " << dir.string()
             << " (configure with -DLUMEKO_VECTORS_DIR=<folder> or set LUMEKO_VECTORS_DIR)";
    }
  }
};

inline ::testing::Environment* const vectors_folder_check =
    ::testing::AddGlobalTestEnvironment(new VectorsFolderCheck);

}  // namespace lumeko::testing_support
