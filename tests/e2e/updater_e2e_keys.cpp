// Build step of the updater's end-to-end test: the keys of a local test
// server (<state>/server.key and <state>/update.key, as the server keeps them)
// and the program's two build headers naming that server and its update key,
// so a test copy of the program checks for updates against it.
//   updater_e2e_keys <state folder> <header folder> <port>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

void key_of(const fs::path& file, unsigned char (&key)[32]) {
  std::ifstream in(file, std::ios::binary);
  if (in.read(reinterpret_cast<char*>(key), 32)) return;
  randombytes_buf(key, sizeof key);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(key), 32);
  ::chmod(file.c_str(), 0600);
}

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// Rewritten only when it changes, so the program copy is not rebuilt for nothing.
void write_if_changed(const fs::path& file, const std::string& text) {
  std::ifstream old(file);
  const std::string current((std::istreambuf_iterator<char>(old)),
                            std::istreambuf_iterator<char>());
  if (current == text) return;
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  const fs::path state = argv[1], headers = argv[2];
  fs::create_directories(state);
  ::chmod(state.c_str(), 0700);
  unsigned char server_secret[32], server_public[32], seed[32];
  key_of(state / "server.key", server_secret);
  key_of(state / "update.key", seed);
  crypto_scalarmult_base(server_public, server_secret);
  unsigned char sign_public[crypto_sign_PUBLICKEYBYTES], sign_secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(sign_public, sign_secret, seed);
  sodium_memzero(sign_secret, sizeof sign_secret);
  write_if_changed(headers / "lumeko_build" / "endpoint.h",
                   "#pragma once\ninline constexpr const char* kDefaultEndpoint = \"127.0.0.1:" +
                       std::string(argv[3]) + "#" + hex(server_public, 32) + "\";\n");
  write_if_changed(headers / "lumeko_build" / "update_key.h",
                   "#pragma once\ninline constexpr const char* kUpdateKey = \"" +
                       hex(sign_public, 32) + "\";\n");
  return 0;
}
