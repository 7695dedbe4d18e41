// End-to-end identity of a signed-in account: its age and Ed25519 keys, the
// protected identity file, the pins of contact keys and group rosters, and the
// sealing and opening of message texts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/age.h"
#include "os/protect.h"
#include "records/member.h"
#include "records/post.h"
#include "records/result.h"
#include "records/secret.h"

namespace lumeko::e2e {

// Failure texts, shown by the callers.
inline constexpr std::string_view kNeedUpdatedClient =
    "Для отправки все участники должны войти с обновлённого клиента.";
inline constexpr std::string_view kCheckContact = "Проверьте контакт в настройках аккаунта.";
inline constexpr std::string_view kCheckGroup = "Проверьте состав группы в настройках аккаунта.";
inline constexpr std::string_view kUnavailable = "Отправка недоступна на этом устройстве.";
inline constexpr std::string_view kCheckLength = "Проверьте длину сообщения";
inline constexpr std::string_view kSendFailed = "Не удалось отправить сообщение.";
inline constexpr std::string_view kShorten = "Сократите сообщение";

inline constexpr std::size_t kMaxMembers = 32;
inline constexpr std::size_t kMaxTextChars = 2000;
inline constexpr std::size_t kMaxEnvelope = 19000;

// Nothing on success, else the failure text.
using Failure = std::optional<std::string_view>;

struct PublicKeys {
  age::Recipient recipient;
  std::array<std::uint8_t, 32> signing{};  // Ed25519 public key
};

struct Identity {
  std::string user_name;
  std::string bundle;  // own key bundle: age recipient, ".", Ed25519 key in hex
  std::filesystem::path path;
  age::Identity age_secret;
  SecretArray<64> signing_key;  // Ed25519 seed followed by its public key
  // Contact name -> accepted key bundles, oldest first; group room id ->
  // accepted member names in ascending byte order.
  std::map<std::string, std::vector<std::string>> pins;
  os::KeyStore key_store;  // protects the file at rest
};

// The members given to the operations below are a room's member list in the
// server's order; they read each member's `name` and `bundle`.

// The identity file beside the settings file: its extension replaced by "keys".
std::filesystem::path identity_path(const std::filesystem::path& settings_path);

std::optional<Identity> load_identity(const std::filesystem::path& path, std::string_view user_name,
                                      const os::KeyStore& store);
bool save_identity(const Identity& identity, bool fresh);

std::optional<PublicKeys> parse_key_bundle(std::string_view text);

Failure pin_first_seen_keys(Identity& identity, std::string_view room_id,
                            std::span<const Member> members);
Failure accept_contact_key(Identity& identity, const Member& member);
Failure check_pinned_key(const Identity& identity, const Member& member);
Failure pin_group_roster(Identity& identity, std::string_view room_id,
                         std::span<const Member> members);
// True when the members differ from the accepted roster (or none is accepted).
bool check_group_roster(const Identity& identity, std::string_view room_id,
                        std::span<const Member> members);

bool verify_with_history(std::span<const std::string> history,
                         std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> signature);
bool verify_own(const Identity& identity, std::span<const std::uint8_t> message,
                std::span<const std::uint8_t> signature);

// ---- sealed texts

struct EditRef {
  std::string mid;
  std::uint64_t revision = 0;
};

Result<std::string> seal_text(const std::optional<Identity>& identity,
                              std::span<const Member> members, std::string_view room_id,
                              std::uint64_t channel, const std::optional<EditRef>& edit,
                              std::string_view text);
// Reads "text", "name", "room", "ch", "revision" and "mid" of a received
// message; nothing when any check fails.
std::optional<std::string> unseal_text(const Identity& identity, const nlohmann::json& message);

Result<std::vector<age::Recipient>> collect_recipients(const Identity& identity,
                                                       std::span<const Member> members);
std::optional<SecretBytes> decrypt_with_identity(const age::Identity& secret,
                                                 std::span<const std::uint8_t> ciphertext);

bool message_text_ok(std::string_view text);
std::string device_code(std::span<const std::uint8_t> bytes);
std::vector<std::string> split_chunks(std::string_view text, std::size_t n);

// The reply target as it goes into a request. Its quoted text stays on this
// computer: the server relays the message id and author only, and every
// reader fills the text again from its own opened copy of the quoted post.
// None gives null.
nlohmann::json outgoing_reply(const std::optional<Quote>& quote);

// Number of Unicode scalar values of a valid UTF-8 text; nothing when invalid.
std::optional<std::size_t> utf8_length(std::string_view text);

}  // namespace lumeko::e2e
