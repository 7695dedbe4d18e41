// The identity file and the pins of contact keys and group rosters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "tests/unit/e2e_fixture.h"

namespace lumeko::e2e {
namespace {

using testing_support::person;
using testing_support::TempHome;
namespace fs = std::filesystem;

class IdentityFile : public TempHome {};

TEST_F(IdentityFile, CreatedOnFirstUseAndLoadedAfterwards) {
  Identity first = make("ann");
  EXPECT_EQ(first.user_name, "ann");
  // A bundle is an age recipient, a dot and the 32-byte signing key as 64 lower-case hex digits.
  // The character class is the bech32 alphabet, which leaves out 1, b, i and o, and 58 is 52 data
  // characters plus 6 for the checksum.
  EXPECT_TRUE(std::regex_match(first.bundle, std::regex("age1[02-9ac-hj-np-z]{58}\\.[0-9a-f]{64}")))
      << first.bundle;
  auto keys = parse_key_bundle(first.bundle);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->recipient, age::recipient_of(first.age_secret));
  EXPECT_EQ(files_in_data(), std::vector<std::string>{"ann.keys"});

  struct stat info {};
  ASSERT_EQ(::stat(keys_path("ann").c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries. Only the
  // owner may read or write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // These bytes are used twice: to look for readable secrets or names, and at the end to show that
  // a second load leaves the file unchanged.
  Bytes stored = read(keys_path("ann"));
  std::string as_text(stored.begin(), stored.end());
  EXPECT_EQ(as_text.find("AGE-SECRET-KEY"), std::string::npos) << "the file is protected";
  EXPECT_EQ(as_text.find("ann"), std::string::npos);

  // The same call now finds a file and loads it. Comparing the secrets as well as the bundle shows
  // that the private halves came back too.
  Identity again = make("ann");
  EXPECT_EQ(again.bundle, first.bundle);
  EXPECT_EQ(again.age_secret.secret, first.age_secret.secret);
  EXPECT_EQ(again.signing_key, first.signing_key);
  EXPECT_EQ(read(keys_path("ann")), stored) << "loading writes nothing";
}

TEST_F(IdentityFile, SavesThroughATemporaryFileAndARename) {
  Identity ann = make("ann");
  Identity bob = make("bob");
  Bytes before = read(keys_path("ann"));
  std::vector<Member> members = {person("ann", ann.bundle), person("bob", bob.bundle)};
  // nullopt means success. Pinning bob's key changes ann's identity, and that makes the function
  // save her file.
  ASSERT_EQ(pin_first_seen_keys(ann, "d:ann:bob", members), std::nullopt);
  EXPECT_NE(read(keys_path("ann")), before);
  EXPECT_EQ(files_in_data(), (std::vector<std::string>{"ann.keys", "bob.keys"})) << "no tmp left";

  auto reloaded = load_identity(keys_path("ann"), "ann", store_);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->pins, ann.pins);
  EXPECT_EQ(reloaded->pins.at("bob"), std::vector<std::string>{bob.bundle});
}

TEST_F(IdentityFile, ForeignTruncatedOrTamperedFilesAreRefusedAndKept) {
  Identity ann = make("ann");
  Bytes good = read(keys_path("ann"));
  // Wraps hand-made JSON with the right key, so these cases get through decryption and must be
  // refused for what they contain.
  auto protect = [&](std::string_view json) {
    auto blob = *os::protect_blob(store_, as_bytes(json), os::Protect::protect);
    return Bytes(blob.begin(), blob.end());
  };
  auto bytes_of = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  std::string secret(age::identity_text(ann.age_secret).c_str());
  // In libsodium's 64-byte signing key the first 32 bytes are the seed; the rest is the public
  // key.
  std::string seed = to_hex(std::span<const std::uint8_t>(ann.signing_key.data(), 32));
  // The stored document is an array of the user, the age secret, the seed in hex and the pins. The
  // pins are passed as raw JSON so that a case can give them a wrong type.
  auto doc = [&](std::string user, std::string age, std::string hex, std::string pins) {
    return "[\"" + user + "\",\"" + age + "\",\"" + hex + "\"," + pins + "]";
  };
  Bytes flipped_end = good, flipped_start = good, flipped_mid = good;
  // Each of the three copies differs from the good file in a single bit.
  flipped_end.back() ^= 1;
  flipped_start[0] ^= 0x80;
  flipped_mid[good.size() / 2] ^= 4;
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"last byte changed", flipped_end},
      {"first byte changed", flipped_start},
      {"middle byte changed", flipped_mid},
      {"plain JSON", bytes_of(doc("ann", secret, seed, "{}"))},
      {"another user", protect(doc("bob", secret, seed, "{}"))},
      {"user differs in case", protect(doc("Ann", secret, seed, "{}"))},
      {"three elements", protect("[\"ann\",\"" + secret + "\",\"" + seed + "\"]")},
      {"five elements", protect(doc("ann", secret, seed, "{}").insert(0, "[") + ",1]")},
      {"short seed", protect(doc("ann", secret, seed.substr(2), "{}"))},
      {"seed not hex", protect(doc("ann", secret, "zz" + seed.substr(2), "{}"))},
      {"bad age secret",
       protect(doc("ann", secret.substr(0, secret.size() - 1) + (secret.back() == 'Q' ? "P" : "Q"),
                   seed, "{}"))},
      {"pins not an object", protect(doc("ann", secret, seed, "[]"))},
      {"pin not a list", protect(doc("ann", secret, seed, "{\"bob\":\"x\"}"))},
      {"pin entry not a text", protect(doc("ann", secret, seed, "{\"bob\":[1]}"))},
      {"not JSON", protect("[\"ann\",")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row writes its file first, so the rows do not depend on each other. A refused load
    // must leave those bytes alone: replacing them with a new identity would lose the old keys for
    // good.
    write(keys_path("ann"), c.file);
    EXPECT_FALSE(load_identity(keys_path("ann"), "ann", store_));
    EXPECT_EQ(read(keys_path("ann")), c.file) << "never overwritten";
    EXPECT_EQ(files_in_data(), std::vector<std::string>{"ann.keys"});
  }
  // The intact file still loads, but only with its own per-user key.
  write(keys_path("ann"), good);
  EXPECT_TRUE(load_identity(keys_path("ann"), "ann", store_));
  // The same data file with a key store in a different home: its key is not the one that protected
  // the file, so the file cannot be opened.
  os::KeyStore other = os::key_store(os::UserFolders{.home = root_, .local_app_data = {}});
  EXPECT_FALSE(load_identity(keys_path("ann"), "ann", other));
  EXPECT_EQ(read(keys_path("ann")), good);
}

TEST_F(IdentityFile, NoIdentityWhenTheFirstSaveFails) {
  // The folder "gone" does not exist, so the first save fails. An identity that was never stored
  // must not be handed out, since it would be lost when the program ends.
  fs::path missing_folder = data_ / "gone" / "ann.keys";
  EXPECT_FALSE(load_identity(missing_folder, "ann", store_));
  // A key store that cannot be created is a failure too, never a plaintext file.
  write(root_ / "blocked", as_bytes("x"));
  // The parent is a regular file, so no folder can be created beneath it.
  os::KeyStore blocked{root_ / "blocked" / ".lumeko"};
  EXPECT_FALSE(load_identity(keys_path("ann"), "ann", blocked));
  EXPECT_EQ(files_in_data(), std::vector<std::string>{});
}

TEST_F(IdentityFile, FreshSaveNeverReplacesAnExistingFile) {
  Identity ann = make("ann");
  write(keys_path("ann"), as_bytes("someone else's"));
  // With true the save refuses a name that is already taken and does not replace the file.
  EXPECT_FALSE(save_identity(ann, true));
  std::string_view junk = "someone else's";
  EXPECT_EQ(read(keys_path("ann")), Bytes(junk.begin(), junk.end()));
}

TEST_F(IdentityFile, AFailedSaveLeavesNoTemporaryAndTheOldTarget) {
  Identity ann = make("ann");
  fs::remove(keys_path("ann"));
  fs::create_directories(keys_path("ann") / "inside");  // a rename cannot replace it
  EXPECT_FALSE(save_identity(ann, false));
  // The one entry is the directory made above; a forgotten temporary would show up as a second
  // name.
  EXPECT_EQ(files_in_data(), std::vector<std::string>{"ann.keys"});
  EXPECT_TRUE(fs::is_directory(keys_path("ann") / "inside"));
}

// A full disk while the first file is written (the file size limit stands in
// for it): no identity this time, and no partial file that would keep the
// account without one for good; the next start makes the identity.
TEST_F(IdentityFile, AFullDiskLeavesNoPartialFirstFile) {
  // Without this step the child might fail while creating the per-user key, before it ever reaches
  // the identity file.
  ASSERT_TRUE(os::protect_blob(store_, as_bytes("x"), os::Protect::protect));  // the key exists
  // The limit covers a whole process, and a lowered hard limit cannot be raised again without
  // privileges. A child process keeps it away from the rest of the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A write past the limit would normally kill the process with SIGXFSZ. With that signal
    // ignored the write returns an error, which the save has to handle.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The outcome travels in the exit status. Leaving through _exit skips the cleanup handlers
    // inherited from the parent, so the child runs none of the test program's shutdown.
    const bool made = load_identity(keys_path("ann"), "ann", store_).has_value();
    ::_exit(made ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save could not have succeeded";
  EXPECT_EQ(files_in_data(), std::vector<std::string>{}) << "nothing partial, no temporary";
  auto next = load_identity(keys_path("ann"), "ann", store_);
  ASSERT_TRUE(next);
  // The load before this one makes the identity; this one shows that it was stored whole.
  EXPECT_TRUE(load_identity(keys_path("ann"), "ann", store_));
}

TEST(IdentityPath, SitsBesideTheSettingsFile) {
  // Only the extension changes. The case of the name is kept, so the two paths here stay
  // different.
  EXPECT_EQ(identity_path("/d/ABCD-416e6e.json"), fs::path("/d/ABCD-416e6e.keys"));
  EXPECT_EQ(identity_path("/d/abcd-416e6e.json"), fs::path("/d/abcd-416e6e.keys"));
}

// ---------------------------------------------------------------- key bundles

TEST(KeyBundle, ParsesOnlyWellFormedBundles) {
  age::Identity a = age::generate_identity();
  std::string recipient = age::recipient_text(age::recipient_of(a));
  std::uint8_t pk[32], sk[64];
  crypto_sign_keypair(pk, sk);
  std::string hex = to_hex(pk);
  std::string upper = hex;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string wrong_checksum = recipient;
  wrong_checksum.back() = wrong_checksum.back() == 'q' ? 'p' : 'q';
  // Both accepted rows hold the same key, once in upper case. Each refused row spoils one part:
  // the dot, the number of hex digits, a digit outside hex, the value of the signing key or the
  // recipient.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {recipient + "." + hex, true},
      {recipient + "." + upper, true},
      {recipient + hex, false},
      {recipient + "." + hex.substr(1), false},
      {recipient + "." + hex + "0", false},
      {recipient + "." + hex + "00", false},
      {recipient + "." + "g" + hex.substr(1), false},
      {recipient + "." + std::string(64, '0'), false},  // small order
      {recipient + ".0100000000000000000000000000000000000000000000000000000000000000", false},
      {recipient + ".c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
       false},  // order 8
      {wrong_checksum + "." + hex, false},
      {std::string(age::identity_text(a).c_str()) + "." + hex, false},
      {"." + hex, false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto keys = parse_key_bundle(c.text);
    EXPECT_EQ(keys.has_value(), c.ok) << c.text;
    if (keys) {
      EXPECT_EQ(keys->recipient, age::recipient_of(a));
      // Compared with the lower-case text in both accepted rows, so upper-case hex must give the
      // same key bytes.
      EXPECT_EQ(to_hex(keys->signing), hex);
    }
  }
}

// ---------------------------------------------------------------- pins

class Pins : public testing_support::ThreePeople {
 protected:
  // A second key of a contact, as after a reinstall.
  std::string new_bundle_of(std::string_view user) {
    // Another file name makes load_identity create a second identity for the same user and leaves
    // the first file alone. Calling this twice for one user returns the same bundle, because the
    // file then exists.
    fs::path p = data_ / (std::string(user) + "-new.keys");
    auto id = load_identity(p, user, store_);
    return id ? id->bundle : "";
  }
};

TEST_F(Pins, FirstSeenKeysArePinnedOnceAndSaved) {
  std::vector<Member> members = {person("ann", ann_.bundle), person("bob", "not a bundle")};
  // A bundle that does not parse is skipped and the call still succeeds, so the contact can be
  // pinned later when a proper one arrives.
  EXPECT_EQ(pin_first_seen_keys(ann_, "d:ann:bob", members), std::nullopt);
  EXPECT_FALSE(ann_.pins.contains("bob")) << "unparsable bundles are not pinned";
  EXPECT_FALSE(ann_.pins.contains("ann")) << "the user is never pinned";

  members[1].bundle = bob_.bundle;
  EXPECT_EQ(pin_first_seen_keys(ann_, "d:ann:bob", members), std::nullopt);
  EXPECT_EQ(ann_.pins.at("bob"), std::vector<std::string>{bob_.bundle});

  std::string other = new_bundle_of("bob");
  members[1].bundle = other;
  // A different key is no error at this point. Pinning only fills gaps, and check_pinned_key is
  // what reports the change.
  EXPECT_EQ(pin_first_seen_keys(ann_, "d:ann:bob", members), std::nullopt);
  EXPECT_EQ(ann_.pins.at("bob"), std::vector<std::string>{bob_.bundle}) << "first key stays";
  EXPECT_EQ(check_pinned_key(ann_, members[1]), kCheckContact);
  // Read back from disk to show that the saved pins match those in memory.
  EXPECT_EQ(load_identity(keys_path("ann"), "ann", store_)->pins, ann_.pins);
}

TEST_F(Pins, ContactKeyHistoryGrowsOnAcceptance) {
  std::vector<Member> members = {person("ann", ann_.bundle), person("bob", bob_.bundle)};
  ASSERT_EQ(pin_first_seen_keys(ann_, "d:ann:bob", members), std::nullopt);
  std::string second = new_bundle_of("bob");
  Member changed = person("bob", second);

  EXPECT_EQ(check_pinned_key(ann_, changed), kCheckContact);
  EXPECT_EQ(accept_contact_key(ann_, changed), std::nullopt);
  // Acceptance appends and does not replace. The old bundle stays available to verify earlier
  // signatures, while sending is checked against the last entry alone.
  EXPECT_EQ(ann_.pins.at("bob"), (std::vector<std::string>{bob_.bundle, second}));
  EXPECT_EQ(check_pinned_key(ann_, changed), std::nullopt);
  EXPECT_EQ(check_pinned_key(ann_, members[1]), kCheckContact) << "only the newest key sends";
  EXPECT_EQ(load_identity(keys_path("ann"), "ann", store_)->pins.at("bob").size(), 2u);

  // Acceptance only extends an existing history, so it refuses the user's own name, a contact
  // without a pin and a bundle that does not parse.
  EXPECT_EQ(accept_contact_key(ann_, person("ann", ann_.bundle)), kNeedUpdatedClient);
  EXPECT_EQ(accept_contact_key(ann_, person("cid", cid_.bundle)), kNeedUpdatedClient)
      << "not pinned";
  EXPECT_EQ(accept_contact_key(ann_, person("bob", "broken")), kNeedUpdatedClient);
  EXPECT_EQ(ann_.pins.at("bob").size(), 2u);
}

TEST_F(Pins, CheckPinnedKeyCases) {
  ann_.pins["bob"] = {bob_.bundle};
  // An entry with an empty list has no newest key to compare with and must count as not pinned.
  ann_.pins["eve"] = {};
  // A readable key that differs from the pin gives kCheckContact, which accept_contact_key can
  // settle. A missing pin or an empty bundle gives kNeedUpdatedClient. The user's own name needs
  // no pin, as it is compared with the identity's own bundle.
  struct Case {
    Member member;
    Failure want;
  } cases[] = {
      {person("ann", ann_.bundle), std::nullopt},
      {person("ann", bob_.bundle), kNeedUpdatedClient},
      {person("ann", ""), kNeedUpdatedClient},
      {person("bob", bob_.bundle), std::nullopt},
      {person("bob", cid_.bundle), kCheckContact},
      {person("bob", ""), kNeedUpdatedClient},
      {person("cid", cid_.bundle), kNeedUpdatedClient},
      {person("eve", cid_.bundle), kNeedUpdatedClient},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_pinned_key(ann_, c.member), c.want) << c.member.name << " " << c.member.bundle;
  }
}

TEST_F(Pins, GroupRosterIsPinnedFirstAndThenChecked) {
  std::vector<Member> members = {person("cid", cid_.bundle), person("ann", ann_.bundle)};
  // True means that the user has to confirm the members, and a group without a pinned roster
  // counts as such.
  EXPECT_TRUE(check_group_roster(ann_, "g:club", members)) << "no roster yet";
  EXPECT_FALSE(check_group_roster(ann_, "d:ann:cid", members)) << "direct rooms have none";
  EXPECT_EQ(pin_first_seen_keys(ann_, "g:club", members), std::nullopt);
  // The members were passed with cid first, but the roster is stored sorted, so their order does
  // not affect later checks.
  EXPECT_EQ(ann_.pins.at("g:club"), (std::vector<std::string>{"ann", "cid"}));
  EXPECT_FALSE(check_group_roster(ann_, "g:club", members));

  members.push_back(person("bob", bob_.bundle));
  // An existing roster is left as it is; extending it here would let a new member in without
  // asking the user.
  EXPECT_EQ(pin_first_seen_keys(ann_, "g:club", members), std::nullopt);
  EXPECT_TRUE(check_group_roster(ann_, "g:club", members)) << "a joined member needs a yes";
  EXPECT_EQ(ann_.pins.at("g:club"), (std::vector<std::string>{"ann", "cid"}));
  EXPECT_EQ(pin_group_roster(ann_, "g:club", members), std::nullopt);
  EXPECT_FALSE(check_group_roster(ann_, "g:club", members));
  EXPECT_EQ(load_identity(keys_path("ann"), "ann", store_)->pins.at("g:club"),
            (std::vector<std::string>{"ann", "bob", "cid"}));
}

TEST_F(Pins, GroupRosterRefusals) {
  std::vector<Member> many;
  std::vector<std::string> names;
  // This makes 33 members, one more than the 32 accepted at the end. The first becomes ann, so the
  // size is the only reason left to refuse the list.
  for (int i = 0; i < 33; ++i)
    names.push_back("m" + std::to_string(i));
  names[0] = "ann";
  for (const auto& n : names)
    many.push_back(person(n, ""));
  std::vector<Member> without_user = {person("bob", bob_.bundle), person("cid", cid_.bundle)};
  std::vector<Member> ok = {person("ann", ann_.bundle)};
  // The list named ok is valid by itself, so its rows are refused for the room: a direct one, one
  // without a colon and an empty one. The others fail for their members: too many, the user
  // absent, or none.
  struct Case {
    std::string room;
    std::span<const Member> members;
  } cases[] = {
      {"g:club", many}, {"g:club", without_user}, {"g:club", {}}, {"d:ann:bob", ok}, {"g", ok},
      {"", ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pin_group_roster(ann_, c.room, c.members), kNeedUpdatedClient) << c.room;
  }
  EXPECT_TRUE(ann_.pins.empty());
  // Exactly 32 passes, although the bundles are empty: a roster depends on the names alone.
  EXPECT_EQ(pin_group_roster(ann_, "g:club", std::span(many).first(32)), std::nullopt);
}

TEST_F(Pins, FailedSavesAreUndone) {
  std::vector<Member> members = {person("ann", ann_.bundle), person("bob", bob_.bundle)};
  ASSERT_EQ(pin_first_seen_keys(ann_, "g:club", members), std::nullopt);
  auto before = ann_.pins;
  Bytes file = read(keys_path("ann"));
  // Moving the data folder away breaks the path of the key files but leaves the per-user key in
  // the home folder intact, so the failure comes from writing.
  fs::path moved = root_ / "data-away";
  fs::rename(data_, moved);  // every save now fails

  std::vector<Member> more = {person("ann", ann_.bundle), person("bob", bob_.bundle),
                              person("cid", cid_.bundle)};
  // The four calls undo different changes: new pins together with a new roster, a longer history,
  // a replaced roster and a roster that did not exist before.
  EXPECT_EQ(pin_first_seen_keys(ann_, "g:other", more), kUnavailable);
  EXPECT_EQ(accept_contact_key(ann_, person("bob", cid_.bundle)), kUnavailable);
  EXPECT_EQ(pin_group_roster(ann_, "g:club", more), kUnavailable);
  EXPECT_EQ(pin_group_roster(ann_, "g:new", more), kUnavailable);
  // Without the undo, memory would hold pins that are gone at the next start, and a key would seem
  // accepted that was never saved.
  EXPECT_EQ(ann_.pins, before);

  fs::rename(moved, data_);
  EXPECT_EQ(read(keys_path("ann")), file);
}

// ---------------------------------------------------------------- signatures

TEST_F(Pins, SignaturesVerifyUnderAnyAcceptedKeyNewestFirst) {
  std::uint8_t signature[64];
  std::string message = "sealed bytes";
  crypto_sign_detached(signature, nullptr, as_bytes(message).data(), message.size(),
                       bob_.signing_key.data());
  std::string later = new_bundle_of("bob");
  // The key that signed is the oldest entry, so a search from the newest has to pass a key that
  // does not match and a text that does not parse.
  std::vector<std::string> history = {bob_.bundle, "garbage", later};
  EXPECT_TRUE(verify_with_history(history, as_bytes(message), signature));
  // The last two entries leave out the bundle that signed, so nothing in the list can verify the
  // message.
  EXPECT_FALSE(verify_with_history(std::span(history).last(2), as_bytes(message), signature));
  EXPECT_FALSE(verify_with_history(history, as_bytes("other bytes"), signature));
  // Checks against the identity's own signing key, without a history of pins.
  EXPECT_TRUE(verify_own(bob_, as_bytes(message), signature));
  EXPECT_FALSE(verify_own(ann_, as_bytes(message), signature));
  // A signature has 64 bytes; one that is a byte short must be refused before it is used.
  EXPECT_FALSE(verify_own(bob_, as_bytes(message), std::span(signature).first(63)));
}

}  // namespace
}  // namespace lumeko::e2e
