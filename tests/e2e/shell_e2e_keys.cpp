// Build step of the end-to-end tests: the static key of a local test server
// (kept in <state>/server.key) and a copy of the program's endpoint header
// naming that server, so a test copy of the program signs in against it.
//   shell_e2e_keys <state folder> <header> <port>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  namespace fs = std::filesystem;
  const fs::path state = argv[1], header = argv[2];
  fs::create_directories(state);
  ::chmod(state.c_str(), 0700);
  unsigned char secret[32], pub[32];
  const fs::path key = state / "server.key";
  std::ifstream in(key, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(secret), 32)) {
    randombytes_buf(secret, sizeof secret);
    std::ofstream(key, std::ios::binary).write(reinterpret_cast<const char*>(secret), 32);
    ::chmod(key.c_str(), 0600);
  }
  crypto_scalarmult_base(pub, secret);
  std::string hex;
  for (unsigned char b : pub) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const std::string text =
      "#pragma once\ninline constexpr const char* kDefaultEndpoint = \"127.0.0.1:" +
      std::string(argv[3]) + "#" + hex + "\";\n";
  std::ifstream old(header);
  const std::string current((std::istreambuf_iterator<char>(old)),
                            std::istreambuf_iterator<char>());
  if (current != text) {
    fs::create_directories(header.parent_path());
    std::ofstream(header) << text;
  }
  return 0;
}
