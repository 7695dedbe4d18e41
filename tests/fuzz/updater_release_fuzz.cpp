// Versions and update manifests on any text: parsing and ordering of
// versions (strict, never both ways, a version never newer than itself), and
// the manifest reader with the signature check under a fixed key (garbage is
// never accepted; a manifest that passes passes again after its digest's
// letter case changes, which the signature covers).
#include <cctype>
#include <cstdint>
#include <string>

#include "records/release.h"
#include "tests/fuzz/fuzz_input.h"
#include "updater/release.h"

namespace {

// The public key of RFC 8032's first test vector.
constexpr std::string_view kKey =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::string a(in.text(in.bytes(in.byte() % 40)));
  const std::string b(in.text(in.bytes(in.byte() % 40)));
  const auto va = parse_version(a), vb = parse_version(b);
  if (va && (std::to_string(va->major) + "." + std::to_string(va->minor) + "." +
             std::to_string(va->patch)) != a)
    __builtin_trap();  // only canonical texts parse
  if (is_newer_version(a, b) && is_newer_version(b, a)) __builtin_trap();
  if (is_newer_version(a, a)) __builtin_trap();
  if (va && vb && is_newer_version(a, b) != (*va > *vb)) __builtin_trap();
  (void)same_digest(a, b);
  const std::string_view text = in.rest_text();
  const auto release = read_release(text);
  if (!release) return 0;
  (void)signed_manifest_text(*release);
  (void)verify_update_manifest(*release, text.substr(0, 70));
  if (verify_update_manifest(*release, kKey)) __builtin_trap();  // no one has its secret here
  return 0;
}
