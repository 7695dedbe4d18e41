// Makes the seed inputs of the fuzz targets whose inputs must be sealed for
// their fixed test keys (age files and sealed message texts):
//   lumeko-fuzz-seeds <corpus folder>
// writes <corpus folder>/e2e_age/* and <corpus folder>/e2e_seal/*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/age.h"
#include "e2e/e2e.h"
#include "records/json.h"
#include "tests/fuzz/e2e_seal_keys.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumeko;
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumeko-fuzz-seeds <corpus folder>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const e2e::Identity ann = fuzz::ann(), bob = fuzz::bob();

  // age: a step byte for the streaming reader, then a file for ann.
  const age::Recipient to_ann = age::recipient_of(ann.age_secret);
  const std::size_t sizes[] = {0, 1, 5000, 65536, 65537};
  for (std::size_t n : sizes) {
    Bytes plain(n);
    for (std::size_t i = 0; i < n; ++i)
      plain[i] = std::uint8_t(i * 7 + 3);
    const auto file = age::encrypt({&to_ann, 1}, plain);
    if (!file) return 1;
    write(corpus / "e2e_age" / ("sealed_" + std::to_string(n)),
          std::string(1, char(n % 13)) + std::string(file->begin(), file->end()));
  }

  // Sealed texts of a group room, from bob and from ann herself, new and edited.
  std::vector<Member> members(2);
  members[0].name = "ann", members[0].bundle = ann.bundle;
  members[1].name = "bob", members[1].bundle = bob.bundle, members[1].id = 1;
  struct Case {
    const char* file;
    const e2e::Identity* sender;
    std::optional<e2e::EditRef> edit;
    const char* text;
  } cases[] = {
      {"from_contact", &bob, std::nullopt, "привет, Аня"},
      {"own", &ann, std::nullopt, "hello"},
      {"edited", &bob, e2e::EditRef{"m7", 2}, "исправлено"},
  };
  for (const Case& c : cases) {
    const auto sealed = e2e::seal_text(*c.sender, members, "g:team", 3, c.edit, c.text);
    if (!sealed) {
      std::fprintf(stderr, "%s: %s\n", c.file, sealed.error().c_str());
      return 1;
    }
    nlohmann::json message = {{"t", "chat"},     {"room", "g:team"},
                              {"ch", 3},         {"name", c.sender->user_name},
                              {"text", *sealed}, {"mid", c.edit ? c.edit->mid : "m1"}};
    if (c.edit) message["revision"] = c.edit->revision;
    // A seed the target's reader cannot open would only test the first check.
    if (e2e::unseal_text(ann, message) != c.text) {
      std::fprintf(stderr, "%s: the reader does not open it\n", c.file);
      return 1;
    }
    write(corpus / "e2e_seal" / c.file, json::write(message));
  }
  return 0;
}
