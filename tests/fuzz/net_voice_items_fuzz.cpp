// Voice items on any binary item: the parser, the records of a room, and the
// item built again from each packet, which parses to the same room and packet.
#include <algorithm>
#include <cstdint>
#include <string>

#include "net/voice_items.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::string room(in.text(in.bytes(in.byte())));
  const WireItem item = make_binary_item(in.rest());
  const auto view = parse_voice_item(item);
  if (!view) return 0;
  for (const SpeakerPacket& p : packets_for_room(*view, room.empty() ? view->room : room)) {
    if (p.slot < 1 || p.slot > max_voice_slot) __builtin_trap();
    const auto built = build_voice_item(view->room, p.packet);
    if (!built) __builtin_trap();
    const auto again = parse_voice_item(*built);
    if (!again || again->room != view->room || again->count() != 1 ||
        !std::equal(p.packet.begin(), p.packet.end(), again->records.begin() + 1)) {
      __builtin_trap();
    }
  }
  return 0;
}
