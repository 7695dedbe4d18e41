// The viewer's side of a screen share on any stream of items: texts and
// binary items of any length, shown or hidden, fed in order. The feeder writes
// no more than the items carried, starts again only at a sequence parameter
// set after a hidden stretch, and the wished quality stays one of three.
#include <atomic>
#include <cstdint>
#include <string>

#include "media/screen_share.h"
#include "net/wire.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  ShareFeeder feeder;
  std::atomic<std::uint8_t> quality{2};
  while (!in.empty()) {
    const std::uint8_t head = in.byte();
    const auto body = in.bytes((std::size_t{in.byte()} << 4) | (head >> 4));
    const bool visible = head & 2;
    WireItem item;
    if (head & 1) {
      item = std::string(in.text(body));
    } else {
      // Mostly binary items as the server sends them (0xFF first).
      item = (head & 4) ? make_binary_item(body)
                        : BinaryItem{std::make_shared<const Bytes>(body.begin(), body.end())};
    }
    const bool waiting = feeder.waiting_for_sps();
    const FeedStep step = feeder.feed(item, visible, quality);
    if (quality.load() > 2) __builtin_trap();
    // At most three bytes are carried over from the items before.
    if (step.write.size() > body.size() + 3) __builtin_trap();
    // After a hidden stretch the decoder is fed from a sequence parameter set.
    if (waiting && !step.write.empty() &&
        (step.write.size() < 4 || step.write[0] != 0 || step.write[1] != 0 || step.write[2] != 1 ||
         (step.write[3] & 0x1F) != 7))
      __builtin_trap();
    if (step.end) break;
  }
  return 0;
}
