/*
 * Seals chat texts for the members of a room, opens received ones, and keeps the user's keys and
 * the pinned keys of others in one protected file. load_identity comes first and yields the
 * Identity that the rest share; its pins map holds both contact bundles and group rosters. The
 * functions that change pins save at once and undo the change in memory when saving fails.
 * seal_text checks roster and pins, then encrypts a header line plus the text and signs the
 * ciphertext. unseal_text goes the other way: signature, decryption, then a comparison of the
 * header with the message's outer fields. Contacts and groups must be pinned before sealing, since
 * unpinned ones are refused.
 */
#include "e2e/e2e.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "os/data_dir.h"
#include "records/encoding.h"
#include "records/json.h"

namespace lumeko::e2e {
namespace {

constexpr std::string_view kEnvelopePrefix = "lm1.";
// First element of the header inside a sealed text. Changing it makes earlier messages fail the
// comparison in unseal_text.
constexpr std::string_view kHeaderTag = "Lumeko/1";
constexpr std::size_t kSignature = crypto_sign_BYTES;
// 32 MiB, the limit passed when the identity file is read.
constexpr std::size_t kMaxIdentityFile = 32u << 20;

// sodium_init returns 0 on the first call, 1 when the library is already set up and -1 on failure,
// so repeated calls are fine and just a negative result counts as an error.
bool init_sodium() {
  return sodium_init() >= 0;
}

// Reinterprets the bytes without copying, so the view is good only while the underlying buffer
// lives and does not reallocate.
std::string_view as_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly two digits per output byte and takes either case: "1f" gives 1 * 16 + 15 = 31. On
// a bad digit the bytes before it are already written, so callers must discard out when this
// returns false.
bool decode_hex(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

// The result is the recipient text, a dot and 64 hex digits. parse_key_bundle splits it again at
// the first dot, and pins compare the whole string, so the spelling has to stay stable.
std::string build_bundle(const age::Recipient& recipient, std::span<const std::uint8_t> signing) {
  return age::recipient_text(recipient) + "." + to_hex(signing);
}

// A libsodium Ed25519 secret key is 64 bytes: the 32-byte seed followed by the 32-byte public key.
// This returns a view of the second half; save_identity stores the first.
std::span<const std::uint8_t> public_signing_key(const Identity& identity) {
  return std::span<const std::uint8_t>(identity.signing_key.data() + 32, 32);
}

bool verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) {
  // The length test has to come first, because libsodium takes no signature length and reads 64
  // bytes regardless.
  return signature.size() == kSignature &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.data()) == 0;
}

// Sorting makes rosters comparable whatever order the members arrive in, puts duplicates side by
// side for seal_text, and gives the name order that direct room ids use.
std::vector<std::string> sorted_names(std::span<const Member> members) {
  std::vector<std::string> names;
  names.reserve(members.size());
  for (const Member& m : members)
    names.emplace_back(m.name);
  std::sort(names.begin(), names.end());
  return names;
}

bool has_name(std::span<const Member> members, std::string_view name) {
  return std::any_of(members.begin(), members.end(),
                     [&](const Member& m) { return m.name == name; });
}

template <class T>
Result<T> fail(std::string_view text) {
  return Result<T>::failure(std::string(text));
}

bool is_group(std::string_view room_id) {
  return room_id.starts_with("g:");
}

// The header line inside a sealed text.
std::string header_line(std::string_view room_id, std::uint64_t channel, std::string_view sender,
                        const std::optional<EditRef>& edit) {
  // Sealing and unsealing both build the header here and the result is compared byte for byte, so
  // element order and number types are part of the message format. A new text by ann in channel 3
  // gives the elements Lumeko/1, d:ann:bob, 3, ann, null; an edit replaces the null with a pair of
  // message id and revision.
  nlohmann::json header = nlohmann::json::array(
      {kHeaderTag, room_id, channel, sender,
       edit ? nlohmann::json::array({edit->mid, edit->revision}) : nlohmann::json(nullptr)});
  return json::write(header);
}

// The JSON library keeps signed and unsigned integers apart, and a non-negative value may be held
// as either. Both come back as the same unsigned type, so header_line prints them alike; negative
// numbers, fractions such as 1.0 and other kinds yield nothing.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The pointer refers into the object and is valid only while that object lives unchanged; null
// means the key is absent.
const nlohmann::json* member_of(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The four elements of the identity file's plaintext, as views into it.
struct IdentityDocument {
  std::string_view name;  // a JSON string
  std::string_view age_secret;
  std::string_view seed_hex;
  std::string_view pins;  // a JSON object
};

bool is_key_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits the plaintext without the JSON reader: its lexer copies each token's
// characters into a buffer of its own and frees it unwiped. The two secrets
// are plain ASCII strings (key texts never need escaping) and are only looked
// at in place; the name and the pins, which are not secret, go through the
// reader afterwards.
std::optional<IdentityDocument> split_identity_document(std::string_view text) {
  std::size_t at = 0;
  const auto blanks = [&] {
    while (at < text.size() && is_json_blank(text[at]))
      ++at;
  };
  // Skips blanks, then consumes the character only if it matches; at the end of the text it
  // returns false.
  const auto take = [&](char c) {
    blanks();
    if (at == text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  // A JSON string with its quotes, escapes left as they are.
  const auto string_token = [&]() -> std::optional<std::string_view> {
    blanks();
    const std::size_t begin = at;
    if (at == text.size() || text[at] != '"') return std::nullopt;
    for (++at; at < text.size(); ++at) {
      // Steps over the escaped character so that an escaped quote does not end the string. If the
      // backslash is the last character, the loop runs out and the token is rejected.
      if (text[at] == '\\') {
        ++at;
      } else if (text[at] == '"') {
        ++at;
        return text.substr(begin, at - begin);
      }
    }
    return std::nullopt;
  };
  // A string of letters, digits and dashes, without its quotes.
  const auto key_text = [&]() -> std::optional<std::string_view> {
    if (!take('"')) return std::nullopt;
    const std::size_t begin = at;
    // A backslash or a blank is no key character, so the scan stops there and the missing closing
    // quote rejects the text. An empty string passes here and is left for the key parsers to
    // judge.
    while (at < text.size() && is_key_char(text[at]))
      ++at;
    const std::size_t end = at;
    if (at == text.size() || text[at] != '"') return std::nullopt;
    ++at;
    return text.substr(begin, end - begin);
  };

  IdentityDocument doc;
  if (!take('[')) return std::nullopt;
  auto name = string_token();
  if (!name || !take(',')) return std::nullopt;
  auto age_secret = key_text();
  if (!age_secret || !take(',')) return std::nullopt;
  auto seed_hex = key_text();
  if (!seed_hex || !take(',')) return std::nullopt;
  // The pins may contain brackets of their own, so the array's closing bracket is sought from the
  // back. What lies between the third comma and that bracket becomes pins, unchecked at this
  // stage; read_pins decides whether it is a valid object.
  std::size_t end = text.size();
  while (end > at && is_json_blank(text[end - 1]))
    --end;
  if (end == at || text[end - 1] != ']') return std::nullopt;
  doc.name = *name;
  doc.age_secret = *age_secret;
  doc.seed_hex = *seed_hex;
  doc.pins = text.substr(at, end - 1 - at);
  return doc;
}

// Contact pins and group rosters: an object of lists of texts.
std::optional<std::map<std::string, std::vector<std::string>>> read_pins(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> pins;
  for (const auto& [key, list] : value->items()) {
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> entries;
    entries.reserve(list.size());
    for (const auto& entry : list) {
      if (!entry.is_string()) return std::nullopt;
      entries.push_back(entry.get<std::string>());
    }
    pins.emplace(key, std::move(entries));
  }
  return pins;
}

}  // namespace

// ------------------------------------------------------------------ identity

std::filesystem::path identity_path(const std::filesystem::path& settings_path) {
  std::filesystem::path path = settings_path;
  return path.replace_extension("keys");
}

// Writes a JSON array of user name, age secret, signing seed in hex and pins, the order
// split_identity_document expects. The bundle is not stored, as load_identity derives it from the
// keys. Returns false without touching the identity in memory, which leaves any rollback to the
// caller.
bool save_identity(const Identity& identity, bool fresh) {
  if (!init_sodium()) return false;
  SecretBytes plain;
  {
    // The two secrets are plain ASCII and need no escaping; everything else
    // goes through the JSON writer.
    std::string user = json::write(nlohmann::json(identity.user_name));
    std::string pins = json::write(nlohmann::json(identity.pins));
    SecretString age_text = age::identity_text(identity.age_secret);
    SecretString seed_hex;
    // Two digits for each of the 32 seed bytes. Reserving them up front keeps the string from
    // growing and leaving parts of the seed in several buffers.
    seed_hex.reserve(64);
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 32; ++i) {
      seed_hex.push_back(digits[identity.signing_key.bytes[i] >> 4]);
      seed_hex.push_back(digits[identity.signing_key.bytes[i] & 15]);
    }
    // The brackets, quotes and commas below add 9 characters, so the 10 extra bytes suffice and
    // plain is not reallocated while it holds secrets.
    plain.reserve(user.size() + pins.size() + age_text.size() + seed_hex.size() + 10);
    auto put = [&](std::string_view s) { plain.insert(plain.end(), s.begin(), s.end()); };
    put("[");
    put(user);
    put(",\"");
    put(age_text);
    put("\",\"");
    put(seed_hex);
    put("\",");
    put(pins);
    put("]");
  }
  auto blob = os::protect_blob(identity.key_store, plain, os::Protect::protect);
  if (!blob) return false;

  // Whole or not at all, through this process's own temporary: a first file
  // never replaces an identity that is there already.
  return fresh ? os::create_private_file(identity.path, *blob)
               : os::save_private_file(identity.path, *blob);
}

// Loads the user's identity, or creates and saves one when the path does not exist. A file that is
// present but cannot be read, unprotected or parsed gives nothing; it is not replaced by fresh
// keys, which would lose the old ones along with the pins.
std::optional<Identity> load_identity(const std::filesystem::path& path, std::string_view user_name,
                                      const os::KeyStore& store) {
  if (!init_sodium()) return std::nullopt;
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  // When existence cannot be determined, stopping here avoids treating an inaccessible file as a
  // missing one.
  if (ec) return std::nullopt;

  Identity identity;
  identity.user_name = user_name;
  identity.path = path;
  identity.key_store = store;
  if (exists) {
    auto blob = os::read_private_file(path, kMaxIdentityFile);
    if (!blob) return std::nullopt;
    auto plain = os::protect_blob(store, *blob, os::Protect::unprotect);
    if (!plain) return std::nullopt;
    const auto doc = split_identity_document(as_view(*plain));
    if (!doc) return std::nullopt;
    const auto name = json::parse(doc->name);
    // The file must belong to the user asking for it; another user's keys are refused even if they
    // unprotect correctly.
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != user_name)
      return std::nullopt;
    auto pins = read_pins(doc->pins);
    if (!pins) return std::nullopt;
    SecretArray<32> seed;
    if (!decode_hex(doc->seed_hex, seed.bytes)) return std::nullopt;
    auto age_secret = age::parse_identity(doc->age_secret);
    if (!age_secret) return std::nullopt;
    identity.pins = std::move(*pins);
    identity.age_secret = *age_secret;
    std::uint8_t public_key[32];
    // Expands the stored seed into the 64-byte signing key. The separate public key output is not
    // needed afterwards, since the same bytes form the second half of signing_key.
    crypto_sign_seed_keypair(public_key, identity.signing_key.data(), seed.data());
  } else {
    identity.age_secret = age::generate_identity();
    SecretArray<32> seed;
    randombytes_buf(seed.data(), seed.size());
    std::uint8_t public_key[32];
    crypto_sign_seed_keypair(public_key, identity.signing_key.data(), seed.data());
  }
  // Needs both keys in place, so it follows the two branches. The bundle is the text other members
  // pin and the one check_pinned_key expects under the user's own name.
  identity.bundle =
      build_bundle(age::recipient_of(identity.age_secret), public_signing_key(identity));
  // A new identity is returned only once it is on disk; otherwise messages could be sealed to keys
  // that vanish with the process.
  if (!exists && !save_identity(identity, true)) return std::nullopt;
  return identity;
}

std::optional<PublicKeys> parse_key_bundle(std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || !init_sodium()) return std::nullopt;
  PublicKeys keys;
  std::uint8_t signing[32];
  // Besides the 64 hex digits, the signing key must be a canonical curve point in the main
  // subgroup and not of small order, which is what libsodium tests here.
  if (!decode_hex(text.substr(dot + 1), signing) || !crypto_core_ed25519_is_valid_point(signing)) {
    return std::nullopt;
  }
  std::copy(std::begin(signing), std::end(signing), keys.signing.begin());
  auto recipient = age::parse_recipient(text.substr(0, dot));
  if (!recipient) return std::nullopt;
  keys.recipient = *recipient;
  return keys;
}

// ------------------------------------------------------------------ pins

Failure pin_first_seen_keys(Identity& identity, std::string_view room_id,
                            std::span<const Member> members) {
  std::vector<std::string> added;
  for (const Member& m : members) {
    if (m.name == identity.user_name || identity.pins.contains(std::string(m.name))) continue;
    if (!parse_key_bundle(m.bundle)) continue;
    identity.pins.emplace(std::string(m.name), std::vector<std::string>{std::string(m.bundle)});
    added.emplace_back(m.name);
  }
  // One save covers all the new pins. If it fails, exactly the names added in this call are
  // removed, so memory does not hold pins the file lacks.
  if (!added.empty() && !save_identity(identity, false)) {
    for (const std::string& name : added)
      identity.pins.erase(name);
    return kUnavailable;
  }
  // A group's first roster is recorded too, while a known roster stays as it is and later
  // differences are reported by check_group_roster. If this step fails, the contact pins saved
  // above remain.
  if (is_group(room_id) && !identity.pins.contains(std::string(room_id))) {
    return pin_group_roster(identity, room_id, members);
  }
  return std::nullopt;
}

// Makes a contact's new bundle the current one. It is appended rather than replacing the old one,
// because verify_with_history needs the earlier keys for messages signed before the change. The
// contact must already be pinned and the bundle must parse.
Failure accept_contact_key(Identity& identity, const Member& member) {
  auto pin = identity.pins.find(std::string(member.name));
  if (member.name == identity.user_name || !parse_key_bundle(member.bundle) ||
      pin == identity.pins.end()) {
    return kNeedUpdatedClient;
  }
  pin->second.emplace_back(member.bundle);
  if (!save_identity(identity, false)) {
    pin->second.pop_back();
    return kUnavailable;
  }
  return std::nullopt;
}

// Only the newest pin counts: with pins A then B, a member showing A gets kCheckContact just as an
// unknown key would. A missing bundle or pin gives kNeedUpdatedClient instead. No error means the
// bundle matches character for character.
Failure check_pinned_key(const Identity& identity, const Member& member) {
  if (member.name == identity.user_name) {
    return member.bundle == identity.bundle ? Failure{} : Failure{kNeedUpdatedClient};
  }
  auto pin = identity.pins.find(std::string(member.name));
  if (member.bundle.empty() || pin == identity.pins.end() || pin->second.empty()) {
    return kNeedUpdatedClient;
  }
  return member.bundle == pin->second.back() ? Failure{} : Failure{kCheckContact};
}

// Records the given members as the accepted roster, replacing any previous one. The list must be
// within the size limit and include the user.
Failure pin_group_roster(Identity& identity, std::string_view room_id,
                         std::span<const Member> members) {
  if (!is_group(room_id) || members.empty() || members.size() > kMaxMembers ||
      !has_name(members, identity.user_name)) {
    return kNeedUpdatedClient;
  }
  std::string key(room_id);
  std::optional<std::vector<std::string>> previous;
  // Kept so that a failed save can restore the old roster, or remove the entry if there was none.
  if (auto it = identity.pins.find(key); it != identity.pins.end()) previous = it->second;
  identity.pins[key] = sorted_names(members);
  if (!save_identity(identity, false)) {
    if (previous) {
      identity.pins[key] = std::move(*previous);
    } else {
      identity.pins.erase(key);
    }
    return kUnavailable;
  }
  return std::nullopt;
}

// Returns true when the roster needs confirming: a group without a recorded roster, or one whose
// sorted names differ. Order does not matter, but a repeated name does. Rooms that are not groups
// have no roster and return false.
bool check_group_roster(const Identity& identity, std::string_view room_id,
                        std::span<const Member> members) {
  if (!is_group(room_id)) return false;
  auto it = identity.pins.find(std::string(room_id));
  if (it == identity.pins.end()) return true;
  return sorted_names(members) != it->second;
}

// Tries the contact's bundles from newest to oldest, as recent messages most likely carry the
// latest key. Entries that do not parse are passed over, and an empty history verifies nothing.
bool verify_with_history(std::span<const std::string> history,
                         std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    auto keys = parse_key_bundle(*it);
    if (keys && verify(keys->signing, message, signature)) return true;
  }
  return false;
}

bool verify_own(const Identity& identity, std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature) {
  auto keys = parse_key_bundle(identity.bundle);
  return keys && verify(keys->signing, message, signature);
}

// ------------------------------------------------------------------ sealed texts

Result<std::vector<age::Recipient>> collect_recipients(const Identity& identity,
                                                       std::span<const Member> members) {
  std::vector<age::Recipient> recipients;
  recipients.reserve(members.size());
  for (const Member& m : members) {
    if (Failure f = check_pinned_key(identity, m)) return fail<std::vector<age::Recipient>>(*f);
    auto keys = parse_key_bundle(m.bundle);
    if (!keys) return fail<std::vector<age::Recipient>>(kNeedUpdatedClient);
    recipients.push_back(keys->recipient);
  }
  return recipients;
}

Result<std::string> seal_text(const std::optional<Identity>& identity,
                              std::span<const Member> members, std::string_view room_id,
                              std::uint64_t channel, const std::optional<EditRef>& edit,
                              std::string_view text) {
  if (!identity || !init_sodium()) return fail<std::string>(kUnavailable);
  auto length = utf8_length(text);
  // Text that is not valid UTF-8 has no length and fails as kSendFailed; an empty or overlong text
  // is reported as kCheckLength. The limit counts code points, not bytes.
  if (!length) return fail<std::string>(kSendFailed);
  if (*length == 0 || *length > kMaxTextChars) return fail<std::string>(kCheckLength);
  // The sender must be among the members, since the recipients come from that list and the sender
  // could not reopen the text otherwise.
  if (!has_name(members, identity->user_name) || members.size() > kMaxMembers) {
    return fail<std::string>(kNeedUpdatedClient);
  }
  std::vector<std::string> names = sorted_names(members);
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    return fail<std::string>(kNeedUpdatedClient);
  }
  // A direct room's id has to spell out its two members in sorted order: bob and ann give
  // d:ann:bob. This ties the recipients to the room named in the header.
  if (!is_group(room_id) && (names.size() != 2 || room_id != "d:" + names[0] + ":" + names[1])) {
    return fail<std::string>(kNeedUpdatedClient);
  }
  if (check_group_roster(*identity, room_id, members)) return fail<std::string>(kCheckGroup);
  auto recipients = collect_recipients(*identity, members);
  if (!recipients) return Result<std::string>::failure(recipients.error());

  std::string header = header_line(room_id, channel, identity->user_name, edit);
  SecretBytes plain;
  // Exact size of header, newline and text, so the plaintext is built in a single buffer.
  plain.reserve(header.size() + 1 + text.size());
  plain.insert(plain.end(), header.begin(), header.end());
  plain.push_back('\n');
  plain.insert(plain.end(), text.begin(), text.end());
  auto ciphertext = age::encrypt(*recipients, plain);
  if (!ciphertext) return fail<std::string>(kSendFailed);
  std::uint8_t signature[kSignature];
  // The signature covers the ciphertext, which lets a receiver check the sender before decrypting
  // anything.
  crypto_sign_detached(signature, nullptr, ciphertext->data(), ciphertext->size(),
                       identity->signing_key.data());

  std::string envelope(kEnvelopePrefix);
  envelope += to_base64(signature, Base64::standard_unpadded);
  envelope += '.';
  envelope += to_base64(*ciphertext, Base64::standard_unpadded);
  // Checked on the finished envelope because encryption and base64 add to the length; a text
  // within kMaxTextChars can still be too large, for example with many multi-byte characters or
  // recipients.
  if (envelope.size() > kMaxEnvelope) return fail<std::string>(kShorten);
  return envelope;
}

// Chunks are collected as they are released, but an error in a later one drops them all, so a
// truncated text is not returned as if it were complete.
std::optional<SecretBytes> decrypt_with_identity(const age::Identity& secret,
                                                 std::span<const std::uint8_t> ciphertext) {
  SecretBytes plain;
  age::Error error = age::decrypt(secret, ciphertext, [&](std::span<const std::uint8_t> chunk) {
    plain.insert(plain.end(), chunk.begin(), chunk.end());
  });
  if (error != age::Error::none) return std::nullopt;
  return plain;
}

// Returns the text only if signature, decryption and header all agree with the message's outer
// fields. The different failures look the same to the caller: nothing is returned.
std::optional<std::string> unseal_text(const Identity& identity, const nlohmann::json& message) {
  if (!message.is_object() || !init_sodium()) return std::nullopt;
  const nlohmann::json* text = member_of(message, "text");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  std::string_view envelope = text->get_ref<const std::string&>();
  if (!envelope.starts_with(kEnvelopePrefix)) return std::nullopt;
  std::string_view rest = envelope.substr(kEnvelopePrefix.size());
  std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto signature = from_base64(rest.substr(0, dot), Base64::standard_unpadded);
  auto ciphertext = from_base64(rest.substr(dot + 1), Base64::standard_unpadded);
  if (!signature || signature->size() != kSignature || !ciphertext) return std::nullopt;

  const nlohmann::json* name = member_of(message, "name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const std::string& sender = name->get_ref<const std::string&>();
  // The user's own messages are checked against the current bundle, because the user is not
  // pinned; other senders need a pin, and any key in their history will do.
  if (sender == identity.user_name) {
    if (!verify_own(identity, *ciphertext, *signature)) return std::nullopt;
  } else {
    auto pin = identity.pins.find(sender);
    if (pin == identity.pins.end() || !verify_with_history(pin->second, *ciphertext, *signature)) {
      return std::nullopt;
    }
  }

  auto plain = decrypt_with_identity(identity.age_secret, *ciphertext);
  if (!plain) return std::nullopt;
  std::string_view opened = as_view(*plain);
  // JSON escapes newlines inside strings, so the first raw newline ends the header and later ones
  // belong to the text.
  std::size_t newline = opened.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;

  const nlohmann::json* room = member_of(message, "room");
  const nlohmann::json* ch = member_of(message, "ch");
  if (room == nullptr || !room->is_string() || ch == nullptr) return std::nullopt;
  auto channel = non_negative_integer(*ch);
  if (!channel) return std::nullopt;
  std::optional<EditRef> edit;
  if (const nlohmann::json* revision = member_of(message, "revision")) {
    // A missing, zero or unusable revision counts as no edit, which makes the expected header end
    // in null. A sealed edit then fails the comparison below; a positive revision needs a message
    // id as well.
    if (auto r = non_negative_integer(*revision); r && *r != 0) {
      const nlohmann::json* mid = member_of(message, "mid");
      if (mid == nullptr || !mid->is_string()) return std::nullopt;
      edit = EditRef{mid->get<std::string>(), *r};
    }
  }
  // The header is rebuilt from the outer fields, so a validly signed text moved to another room,
  // channel, sender or message id does not match.
  std::string expected = header_line(room->get_ref<const std::string&>(), *channel, sender, edit);
  if (opened.substr(0, newline) != expected) return std::nullopt;

  std::string_view body = opened.substr(newline + 1);
  auto length = utf8_length(body);
  if (!length || *length > kMaxTextChars) return std::nullopt;
  return std::string(body);
}

// Tests form only: no signature is verified and nothing is decrypted. Text with the envelope
// prefix must look like an envelope; other text must be valid UTF-8 within the length limit, and
// may be empty.
bool message_text_ok(std::string_view text) {
  if (text.starts_with(kEnvelopePrefix)) {
    // The prefix takes 4 characters and the 64-byte signature 86 in unpadded base64 (21 groups of
    // 4, then 2), which puts the separating dot at index 90. Index 3 is the prefix's own dot; the
    // loop skips both. The size test comes first so that index 90 exists.
    if (text.size() < 240 || text.size() > kMaxEnvelope || text[90] != '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i == 3 || i == 90) continue;
      char c = text[i];
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '+' || c == '/';
      if (!ok) return false;
    }
    return true;
  }
  auto length = utf8_length(text);
  return length && *length <= kMaxTextChars;
}

// Cuts by bytes, so a multi-byte character may be split; the last piece may be shorter, as "abcde"
// by 2 gives ab, cd, e. A size of 0 returns an empty list, since the loop would not advance.
std::vector<std::string> split_chunks(std::string_view text, std::size_t n) {
  std::vector<std::string> out;
  if (n == 0) return out;
  for (std::size_t at = 0; at < text.size(); at += n)
    out.emplace_back(text.substr(at, n));
  return out;
}

// The SHA-256 digest gives 64 hex digits, shown in upper case as 8 groups of 8 with spaces
// between, 71 characters in all.
std::string device_code(std::span<const std::uint8_t> bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  std::string hex = to_hex(digest);
  for (char& c : hex)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string out;
  for (const std::string& piece : split_chunks(hex, 8)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// The text member goes out empty, so this object refers to the quoted message by id and name
// without carrying its words. No quote gives a JSON null.
nlohmann::json outgoing_reply(const std::optional<Quote>& quote) {
  if (!quote) return nullptr;
  return nlohmann::json{{"mid", quote->mid}, {"name", quote->name}, {"text", ""}};
}

// Counts code points and returns nothing for malformed UTF-8. The bytes e2 82 ac have length 3 and
// start with cp 2, which grows to 0x82 and then 0x20ac, and count as one. The loop header advances
// only count; the body moves i by the length of the sequence.
std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xc2 && b <= 0xdf) {
      len = 2, cp = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      len = 3, cp = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      len = 4, cp = b & 0x07;
    } else {
      // Reached by stray continuation bytes, by c0 and c1, which could only start overlong forms,
      // and by bytes above f4, which lie beyond Unicode's range.
      return std::nullopt;
    }
    // Rejects a sequence cut off by the end of the text before its continuation bytes are read.
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xc0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3f);
    }
    // The lead byte alone does not exclude these: e0 80 80 is an overlong form of 0, ed a0 80
    // decodes to the surrogate 0xd800, and f4 90 80 80 gives 0x110000, past the last code point.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
      return std::nullopt;
    }
    i += len;
  }
  return count;
}

}  // namespace lumeko::e2e
