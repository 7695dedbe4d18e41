// The state folder: the server's static key and update-signing key, accounts
// seeded at start, the installer it offers and the mail outbox.
#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <fstream>

#include "os/data_dir.h"
#include "records/json.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {

// A 32-byte key file: read it, or make it from fresh random bytes.
bool key_file(const std::optional<std::filesystem::path>& folder, const char* name,
              std::array<std::uint8_t, 32>& out, std::string& error) {
  // Without a folder the key lasts for this run only, so clients meet a different one after a
  // restart.
  if (!folder) {
    randombytes_buf(out.data(), out.size());
    return true;
  }
  const auto path = *folder / name;
  if (auto bytes = os::read_private_file(path, 64)) {
    // A file of the wrong size is reported and left alone, never overwritten.
    if (bytes->size() != out.size()) {
      error = path.string() + ": not a 32-byte key";
      return false;
    }
    std::memcpy(out.data(), bytes->data(), out.size());
    return true;
  }
  std::error_code ec;
  // Reading failed, which may mean a missing or an unreadable file. Only a missing one may be made
  // anew: replacing an existing key would change the server's identity. symlink_status does not
  // follow links, so a dangling link also counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    error = path.string() + ": cannot be read";
    return false;
  }
  randombytes_buf(out.data(), out.size());
  if (!os::write_new_file(path, out)) {
    error = path.string() + ": cannot be written";
    return false;
  }
  return true;
}

// The 32-byte digest comes out as 64 hexadecimal digits.
std::string sha256_hex(const Bytes& bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return to_hex(digest);
}

}  // namespace

// Must run before load_installer, which signs with the update key's seed. It also makes the state
// folder in which the keys are stored.
bool load_or_make_keys(Server& server, std::string& error) {
  const auto& folder = server.options.state;
  if (folder && !os::make_private_dirs(*folder)) {
    error = folder->string() + ": cannot make the state folder";
    return false;
  }
  std::array<std::uint8_t, 32> secret{};
  if (!key_file(folder, "server.key", secret, error)) return false;
  server.static_key = noise::SecretKey(secret);
  server.public_key = noise::public_key_of(server.static_key);
  // The local copy is wiped once static_key has been made from it.
  sodium_memzero(secret.data(), secret.size());
  if (!key_file(folder, "update.key", server.update_key.seed, error)) return false;
  // libsodium's full signing key can be rebuilt from the seed at any time, so only the seed and
  // the public key are kept and this buffer is wiped.
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> full{};
  crypto_sign_seed_keypair(server.update_key.public_key.data(), full.data(),
                           server.update_key.seed.data());
  sodium_memzero(full.data(), full.size());
  return true;
}

// Adds accounts one by one as they are read, so those before a bad entry are already in the server
// when this returns false.
bool load_seed(Server& server, const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives empty text here and has no message of its own.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = json::parse(text);
  if (!value || !value->is_array()) {
    error = file.string() + ": not a JSON array of accounts";
    return false;
  }
  for (const auto& entry : *value) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("password") || !entry["password"].is_string()) {
      error = file.string() + ": every account needs \"name\" and \"password\" texts";
      return false;
    }
    Account account;
    account.name = entry["name"].get<std::string>();
    // The password itself is not kept in the account, only its hash.
    account.password_hash = hash_password(entry["password"].get_ref<const std::string&>());
    // An optional field of the wrong type is skipped and the default stays; a second-factor text
    // that is not hexadecimal or a bad card fails the whole load instead.
    if (auto email = entry.find("email"); email != entry.end() && email->is_string())
      account.email = email->get<std::string>();
    if (auto a = entry.find("activities"); a != entry.end() && a->is_boolean())
      account.activities = a->get<bool>();
    if (auto f = entry.find("factor_secret"); f != entry.end() && f->is_string()) {
      auto secret = from_hex(f->get<std::string>());
      // Empty bytes would mean an account without a second factor, so an empty secret is refused.
      if (!secret || secret->empty()) {
        error = file.string() + ": \"factor_secret\" must be hexadecimal";
        return false;
      }
      account.factor_secret = std::move(*secret);
    }
    if (auto r = entry.find("recovery_codes"); r != entry.end() && r->is_array())
      for (const auto& code : *r)
        if (code.is_string()) account.recovery_codes.insert(code.get<std::string>());
    if (auto c = entry.find("card"); c != entry.end()) {
      auto card = card_from_value(*c);
      if (!card) {
        error = file.string() + ": " + card.error();
        return false;
      }
      account.card = std::move(*card);
    }
    // A repeated name replaces the earlier account. std::move is only a cast, so account.name is
    // still intact when it is used as the key.
    server.accounts[account.name] = std::move(account);
  }
  return true;
}

// Reads the installer whole and builds its signed manifest once; serve_update then sends both from
// memory.
bool load_installer(Server& server, const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot be read";
    return false;
  }
  auto installer = std::make_unique<Installer>();
  installer->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (installer->bytes.empty()) {
    error = file.string() + ": empty installer";
    return false;
  }
  const UpdateFaults& faults = server.options.update_faults;
  // A copy whose counts are used up by requests, while the options keep their starting values.
  installer->faults = faults;
  std::string digest = sha256_hex(installer->bytes);
  // Done before the text is signed, so the signature matches the capitals and the letter case is
  // the manifest's only oddity.
  if (faults.digest_in_capitals)
    for (char& c : digest)
      c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string& version = server.options.installer_version;
  // Every field ends with a newline and the size is in decimal. A verifier must rebuild these
  // exact bytes from the manifest, so a change of order, spacing or case breaks the signature.
  const std::string signed_text = "Lumeko Windows x64 setup v1\n" + version + "\n" +
                                  std::to_string(installer->bytes.size()) + "\n" + digest + "\n";
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  if (faults.signature == "forged") {
    crypto_sign_keypair(pk.data(), sk.data());  // a key nobody trusts
  } else {
    // Gives the same key pair as in load_or_make_keys, so the signature verifies with the server's
    // public update key.
    crypto_sign_seed_keypair(pk.data(), sk.data(), server.update_key.seed.data());
  }
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(signed_text.data()),
                       signed_text.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  // For "missing" the field is still present, with an empty text.
  nlohmann::json manifest = {
      {"version", version},
      {"size", installer->bytes.size()},
      {"sha256", digest},
      {"signature", faults.signature == "missing" ? std::string() : to_hex(signature)}};
  installer->manifest = json::write(manifest);
  // Set only when everything has succeeded; after a failure the server has no new installer to
  // offer.
  server.installer = std::move(installer);
  return true;
}

// Without a state folder the mail is dropped silently. A new mail for the same user replaces the
// last one.
void post_mail(const Server& server, const std::string& user, const std::string& body) {
  if (!server.options.state) return;
  const auto outbox = *server.options.state / "outbox";
  if (!os::make_private_dirs(outbox)) return;
  // User names are checked before they get here; the name is the file's.
  const auto path = outbox / (user + ".txt");
  // The text is written under a temporary name and then moved into place, so a test polling for
  // the .txt file does not read half a mail.
  const auto temporary = outbox / (user + ".tmp");
  std::error_code ec;
  // Clears what an interrupted write may have left. With the error code given, a missing file does
  // not throw.
  std::filesystem::remove(temporary, ec);
  if (os::write_new_file(temporary, as_bytes(body))) os::replace_file(temporary, path);
}

// Rewrites the whole file from the accounts, as an object of names with arrays of hexadecimal
// keys, so a key removed from an account is gone from the file too. Accounts without devices are
// left out.
void save_devices(const Server& server) {
  if (!server.options.state) return;
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [name, account] : server.accounts) {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& device : account.devices)
      keys.push_back(to_hex(device));
    if (!keys.empty()) all[name] = std::move(keys);
  }
  (void)os::save_private_file(*server.options.state / "devices.json", all.dump());
}

// Must run after the accounts are loaded, since keys of unknown names are skipped. A missing or
// malformed file leaves the devices as they are.
void load_devices(Server& server) {
  if (!server.options.state) return;
  auto bytes = os::read_private_file(*server.options.state / "devices.json", 1 << 20);
  if (!bytes) return;
  auto value = json::parse(std::string(bytes->begin(), bytes->end()));
  if (!value || !value->is_object()) return;
  for (const auto& [name, keys] : value->items()) {
    auto account = server.accounts.find(name);
    if (account == server.accounts.end() || !keys.is_array()) continue;
    for (const auto& key : keys) {
      if (!key.is_string()) continue;
      auto raw = from_hex(key.get<std::string>());
      noise::PublicKey device{};
      // One bad key is skipped without losing the others. The length check also keeps the copy
      // below within the array.
      if (!raw || raw->size() != device.size()) continue;
      std::copy(raw->begin(), raw->end(), device.begin());
      // Adds to the set, so keys already there stay and repeated ones do no harm.
      account->second.devices.insert(device);
    }
  }
}

}  // namespace lumeko::test_server
