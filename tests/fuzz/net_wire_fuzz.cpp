// The wire layer on any bytes: a stream of decrypted frame plaintexts through
// the fragment assembler, each plaintext decoded on its own, and the server
// error filter and the fragment rule on the texts that come out.
#include <cstdint>
#include <variant>

#include "net/wire.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  FrameAssembler assembler;
  // Each plaintext: a two-byte length (up to the largest plaintext), then its
  // bytes; a leading 0xFE marks a fragment.
  while (!in.empty()) {
    const std::size_t high = in.byte();
    const std::size_t n = (high << 8 | in.byte()) % (wire::max_plaintext + 1);
    const auto plaintext = in.bytes(n);
    (void)check_frame_length(n);
    if (!plaintext.empty() && plaintext[0] != wire::fragment_marker) {
      if (auto item = decode_payload(plaintext)) (void)plan_frames(*item);
    }
    FrameAssembler::Step step = assembler.accept(plaintext);
    if (!step.error.empty()) break;
    if (step.item) {
      if (const auto* text = std::get_if<std::string>(&*step.item)) {
        if (!valid_utf8(*text)) __builtin_trap();  // the assembler lets only UTF-8 through
        (void)may_fragment(*text);
        (void)sanitize_server_error(*text);
      }
      (void)plan_frames(*step.item);
    }
  }
  return 0;
}
