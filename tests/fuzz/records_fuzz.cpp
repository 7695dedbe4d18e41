// The record readers on any text: settings-type records, server records and
// the update manifest, from the text and from a parsed value. A settings-type
// record read back from its own writing writes the same text again.
#include <cstdint>
#include <string>

#include "records/bookmark.h"
#include "records/card.h"
#include "records/games.h"
#include "records/json.h"
#include "records/member.h"
#include "records/post.h"
#include "records/release.h"
#include "records/settings.h"
#include "records/sound.h"
#include "records/theme.h"
#include "tests/fuzz/fuzz_input.h"

namespace lumeko {
namespace {

// Writing is a fixed point after one round: what the reader makes of a written
// record is written the same way again.
template <class R, class Read, class Write>
void read_and_round_trip(std::string_view text, Read read, Write write) {
  const Result<R> first = read(text);
  if (!first) return;
  const std::string written = write(*first);
  const Result<R> again = read(written);
  if (!again || write(*again) != written) __builtin_trap();
}

template <class F>
void from_value(std::string_view text, F reader) {
  const Result<nlohmann::json> value = json::parse(text);
  if (value) (void)reader(*value);
}

}  // namespace
}  // namespace lumeko

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::uint8_t which = in.byte();
  const std::string_view text = in.rest_text();
  switch (which % 16) {
    case 0:
      read_and_round_trip<Settings>(text, read_settings, write_settings);
      break;
    case 1:
      read_and_round_trip<Theme>(text, read_theme, write_theme);
      break;
    case 2:
      read_and_round_trip<Sound>(text, read_sound, write_sound);
      break;
    case 3:
      (void)read_games(text);
      (void)read_options(text);
      break;
    case 4:
      (void)read_activity(text);
      (void)read_rule(text);
      break;
    case 5:
      (void)read_card(text);
      break;
    case 6:
      (void)read_bookmark(text);
      break;
    case 7:
      (void)read_release(text);
      break;
    case 8:
      (void)read_file_info(text);
      break;
    case 9:
      from_value(text, post_from_value);
      break;
    case 10:
      from_value(text, member_list_from_value);
      break;
    case 11:
      from_value(text, privacy_from_value);
      from_value(text, reactions_from_value);
      break;
    case 12:
      from_value(text, quote_from_value);
      from_value(text, card_from_value);
      break;
    case 13:
      from_value(text, theme_from_value);
      from_value(text, sound_from_value);
      break;
    case 14:
      from_value(text, activity_from_value);
      from_value(text, member_from_value);
      break;
    default:
      (void)json::parse(text, json::Bom::skip);
      break;
  }
  return 0;
}
