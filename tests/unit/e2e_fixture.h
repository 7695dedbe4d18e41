// A private temporary folder with a data folder and a home folder for the
// per-user key, so no test touches the real home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "e2e/e2e.h"

namespace lumeko::e2e::testing_support {

namespace fs = std::filesystem;

inline Member person(std::string name, std::string bundle) {
  Member m;
  m.name = std::move(name);
  m.bundle = std::move(bundle);
  return m;
}

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lumeko-e2e-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and templ holds
    // the real folder name afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    data_ = root_ / "data";
    ASSERT_TRUE(os::make_private_dirs(data_));
    ASSERT_TRUE(os::make_private_dirs(root_ / "home"));
    store_ = os::key_store(os::UserFolders{.home = root_ / "home", .local_app_data = {}});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path keys_path(std::string_view user) const { return data_ / (std::string(user) + ".keys"); }
  // Creates the identity on first use and loads it after that. A failure is recorded without
  // ending the test, and an empty Identity is returned in its place.
  Identity make(std::string_view user) {
    auto id = load_identity(keys_path(user), user, store_);
    EXPECT_TRUE(id);
    return id ? *id : Identity{};
  }

  // A file that cannot be opened reads as no bytes.
  static Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Replaces the whole content, so a short case leaves no tail of a longer one written before it.
  static void write(const fs::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> files_in_data() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_, data_;
  os::KeyStore store_;
};

// Three accounts with identities of their own.
class ThreePeople : public TempHome {
 protected:
  void SetUp() override {
    // Must run first, because make needs the data folder and the key store that it prepares. The
    // three identities then share one key store and differ in their file names.
    TempHome::SetUp();
    ann_ = make("ann");
    bob_ = make("bob");
    cid_ = make("cid");
  }
  Identity ann_, bob_, cid_;
};

}  // namespace lumeko::e2e::testing_support
