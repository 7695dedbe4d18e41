// The emoji tables on any text: the catalogue, names and set tables read and
// checked, and, when they pass, the lookups and the emoji finder on a text,
// whose segments must lie inside it, in order.
#include <cstdint>
#include <string>

#include "emoji/emoji.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  // Three tables and a text, cut at the first three 0x00 bytes.
  std::string_view all = in.rest_text();
  std::string_view parts[4];
  for (std::string_view& part : parts) {
    const std::size_t cut = std::min(all.find('\0'), all.size());
    part = all.substr(0, cut);
    all.remove_prefix(std::min(cut + 1, all.size()));
  }
  EmojiTables tables{parts[0], parts[1], parts[2], 1u << 20};
  std::string error;
  const auto catalog = read_emoji_tables(tables, &error);
  const EmojiCatalog& used = catalog ? *catalog : emoji_catalog();
  (void)catalog_lookup(used, parts[3]);
  const char* done = parts[3].data();
  const char* const limit = parts[3].data() + parts[3].size();
  for (const EmojiSegment& s : find_emoji_segments(used, parts[3])) {
    if (s.text.data() < done || s.text.data() + s.text.size() > limit) __builtin_trap();
    done = s.text.data() + s.text.size();
  }
  for (std::size_t c = 0; c < kEmojiCategories; ++c)
    (void)category_records(used, c);
  return 0;
}
