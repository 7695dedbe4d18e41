// Sealed message texts on any server message, opened by a fixed reader. The
// signature would stop almost every changed input at once, so each input is
// tried twice: as it came, and with its ciphertext signed again by the named
// sender (the reader or its pinned contact), which takes it on to the age
// layer, the header line and the text checks.
#include <sodium.h>

#include <cstdint>
#include <string>

#include "e2e/e2e.h"
#include "records/encoding.h"
#include "records/json.h"
#include "tests/fuzz/e2e_seal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  static const e2e::Identity reader = fuzz::ann();
  static const e2e::Identity contact = fuzz::bob();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)e2e::parse_key_bundle(input);
  Result<nlohmann::json> message = json::parse(input);
  if (!message) return 0;
  (void)e2e::unseal_text(reader, *message);

  if (!message->is_object()) return 0;
  const auto text = message->find("text");
  const auto name = message->find("name");
  if (text == message->end() || !text->is_string() || name == message->end() ||
      !name->is_string()) {
    return 0;
  }
  const std::string& envelope = text->get_ref<const std::string&>();
  const std::size_t dot = envelope.find('.', 4);
  if (!envelope.starts_with("lm1.") || dot == std::string::npos) return 0;
  const auto ciphertext = from_base64(envelope.substr(dot + 1), Base64::standard_unpadded);
  if (!ciphertext) return 0;
  const e2e::Identity& sender = name->get_ref<const std::string&>() == "bob" ? contact : reader;
  std::uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, ciphertext->data(), ciphertext->size(),
                       sender.signing_key.data());
  (*message)["text"] = "lm1." +
                       to_base64(std::span<const std::uint8_t>(signature, sizeof signature),
                                 Base64::standard_unpadded) +
                       "." + envelope.substr(dot + 1);
  (void)e2e::unseal_text(reader, *message);
  return 0;
}
