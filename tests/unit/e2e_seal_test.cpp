// Sealing and opening message texts between the members of a room.
#include <gtest/gtest.h>

#include "records/json.h"
#include "tests/unit/e2e_fixture.h"

namespace lumeko::e2e {
namespace {

using testing_support::person;

// Seals texts with seal_text, wraps them in the JSON form of a message and checks who can open
// them with unseal_text, which altered messages stay closed and which error a refused sealing
// gives. SetUp builds a direct pair and a group of three and has each identity pin the group's
// keys, because sealing and opening both consult the pins of the identity that does it. The tests
// go from seal to message to unseal_text, or call seal_text directly where a refusal is expected.
// The helper tests at the end need no identities.
class Sealed : public testing_support::ThreePeople {
 protected:
  void SetUp() override {
    ThreePeople::SetUp();
    direct_ = {person("ann", ann_.bundle), person("bob", bob_.bundle)};
    group_ = {person("cid", cid_.bundle), person("ann", ann_.bundle), person("bob", bob_.bundle)};
    for (Identity* id : {&ann_, &bob_, &cid_}) {
      // One pass over the group pins all the contacts and, as the first one seen for g:club, its
      // roster. The direct pair uses the same bundles and needs no pass of its own. A failed
      // assert here keeps the test body from running.
      ASSERT_EQ(pin_first_seen_keys(*id, "g:club", group_), std::nullopt);
    }
  }

  // Marks a refusal as a test failure but goes on with an empty string, so it suits only sealings
  // that should succeed.
  std::string seal(const Identity& from, std::span<const Member> members, std::string room,
                   std::string_view text, std::uint64_t ch = 0,
                   std::optional<EditRef> edit = std::nullopt) {
    auto out = seal_text(from, members, room, ch, edit, text);
    EXPECT_EQ(out.error(), "") << room;
    return out ? *out : "";
  }
  // The sealed header repeats room, channel and sender, so these must equal what was given to
  // seal. The channel is taken as JSON to let a test pass other types.
  static nlohmann::json message(std::string text, std::string name, std::string room,
                                nlohmann::json ch = 0) {
    return nlohmann::json{{"text", std::move(text)},
                          {"name", std::move(name)},
                          {"room", std::move(room)},
                          {"ch", std::move(ch)}};
  }

  std::vector<Member> direct_, group_;
};

TEST_F(Sealed, OpensForEveryMemberAndTheSender) {
  std::string envelope = seal(ann_, direct_, "d:ann:bob", "привет, Боб 🦊");
  nlohmann::json m = message(envelope, "ann", "d:ann:bob");
  EXPECT_EQ(unseal_text(bob_, m), "привет, Боб 🦊");
  EXPECT_EQ(unseal_text(ann_, m), "привет, Боб 🦊") << "own texts open";
  // cid pinned ann's key in SetUp, so a missing pin is not the reason: the text was sealed to ann
  // and bob only.
  EXPECT_EQ(unseal_text(cid_, m), std::nullopt) << "not a recipient";

  std::string in_group = seal(bob_, group_, "g:club", "всем", 3);
  for (Identity* reader : {&ann_, &bob_, &cid_}) {
    EXPECT_EQ(unseal_text(*reader, message(in_group, "bob", "g:club", 3)), "всем");
  }
}

TEST_F(Sealed, EnvelopeShapeAndHeaderLine) {
  std::string envelope = seal(ann_, direct_, "d:ann:bob", "hi", 7);
  ASSERT_TRUE(envelope.starts_with("lm1."));
  // Four characters of prefix and 86 of signature put the second dot at 4 + 86 = 90, and the
  // ciphertext starts at 91. In base64 without padding, 86 characters carry 64 bytes.
  EXPECT_EQ(envelope[90], '.');
  EXPECT_EQ(envelope.find('='), std::string::npos);
  EXPECT_TRUE(message_text_ok(envelope));
  auto ciphertext = from_base64(envelope.substr(91), Base64::standard_unpadded);
  ASSERT_TRUE(ciphertext);
  // Decrypts with bob's age secret directly, bypassing unseal_text, to get at the header line in
  // front of the text.
  auto plain = decrypt_with_identity(bob_.age_secret, *ciphertext);
  ASSERT_TRUE(plain);
  // The bytes are compared exactly, so a change in the order or spacing of the header array shows
  // up here. Its last element is null because the message is not an edit.
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            "[\"Lumeko/1\",\"d:ann:bob\",7,\"ann\",null]\nhi");

  std::string edit = seal(ann_, direct_, "d:ann:bob", "hi!", 7, EditRef{"m-1", 2});
  plain = decrypt_with_identity(bob_.age_secret,
                                *from_base64(edit.substr(91), Base64::standard_unpadded));
  // For an edit the last element names the message and the revision, which ties the new text to
  // that one place.
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            "[\"Lumeko/1\",\"d:ann:bob\",7,\"ann\",[\"m-1\",2]]\nhi!");
}

TEST_F(Sealed, MovedOrChangedEnvelopesDoNotOpen) {
  std::string envelope = seal(ann_, group_, "g:club", "secret plan", 2, EditRef{"m-9", 4});
  nlohmann::json good = message(envelope, "ann", "g:club", 2);
  good["mid"] = "m-9";
  good["revision"] = 4;
  // Shows that the unaltered message opens, so each refusal below comes from the one thing its
  // case changed.
  ASSERT_EQ(unseal_text(bob_, good), "secret plan");

  auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json m = good;
    m[key] = std::move(value);
    return m;
  };
  auto without = [&](const char* key) {
    nlohmann::json m = good;
    m.erase(key);
    return m;
  };
  auto flipped = [&](std::size_t at) {
    std::string e = envelope;
    // Both letters are valid base64 and the new one differs from the old, so the character is
    // changed whatever the envelope holds. At index 90 it replaces the dot.
    e[at] = e[at] == 'A' ? 'B' : 'A';
    return with("text", e);
  };
  // Fills the ciphertext up to a multiple of four: 150 characters leave a remainder of 2 and get
  // two '='. A remainder of 0 adds none, and the padding case then appends "==" so that it still
  // differs from the envelope.
  std::string padded = envelope + std::string((4 - (envelope.size() - 91) % 4) % 4, '=');
  // The channel cases "2" and 2.0 have the value of the sealed 2 but another JSON type. The type
  // has to be checked, since nlohmann::json compares 2.0 and 2 as equal.
  struct Case {
    const char* name;
    nlohmann::json message;
  } cases[] = {
      {"another room", with("room", "g:other")},
      {"another channel", with("ch", 3)},
      {"another sender", with("name", "cid")},
      {"unknown sender", with("name", "eve")},
      {"another message id", with("mid", "m-8")},
      {"another revision", with("revision", 5)},
      {"not an edit", without("revision")},
      {"revision zero", with("revision", 0)},
      {"edit without mid", without("mid")},
      {"signature byte", flipped(10)},
      {"last signature byte", flipped(89)},
      {"ciphertext byte", flipped(120)},
      {"last ciphertext byte", flipped(envelope.size() - 1)},
      {"separator", flipped(90)},
      {"prefix", with("text", "lm2" + envelope.substr(3))},
      {"padding", with("text", padded + (padded == envelope ? "==" : ""))},
      {"cut", with("text", envelope.substr(0, envelope.size() - 4))},
      {"channel as text", with("ch", "2")},
      {"negative channel", with("ch", -2)},
      {"fractional channel", with("ch", 2.0)},
      {"room missing", without("room")},
      {"room number", with("room", 5)},
      {"name missing", without("name")},
      {"text number", with("text", 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unseal_text(bob_, c.message), std::nullopt) << c.name;
  }
  // An array has no fields to look up, and the answer is still nullopt rather than an exception.
  EXPECT_EQ(unseal_text(bob_, nlohmann::json::array({envelope})), std::nullopt);
}

TEST_F(Sealed, SealingRefusals) {
  // 2000 two-byte letters are 4000 bytes, so the first case passes only if the limit counts
  // characters.
  std::string max_text;
  for (int i = 0; i < 2000; ++i)
    max_text += "ё";
  std::vector<Member> one = {person("ann", ann_.bundle)};
  std::vector<Member> dup = {person("ann", ann_.bundle), person("ann", ann_.bundle)};
  std::vector<Member> no_key = {person("ann", ann_.bundle), person("bob", "")};
  std::vector<Member> bad_key = {person("ann", ann_.bundle), person("bob", "age1x.00")};
  // This list and the next borrow bundles from real identities, so the keys parse and the pins
  // decide: ann has no pin for dan, and her pin for bob differs from cid's bundle.
  std::vector<Member> not_pinned = {person("ann", ann_.bundle), person("dan", bob_.bundle)};
  std::vector<Member> other_key = {person("ann", ann_.bundle), person("bob", cid_.bundle)};
  // The sender's own entry must carry her current bundle; here it carries bob's.
  std::vector<Member> stale_own = {person("ann", bob_.bundle), person("bob", bob_.bundle)};
  std::vector<Member> joined = group_;
  joined.push_back(person("dan", bob_.bundle));
  std::vector<std::string> names = {"ann"};
  for (int i = 1; i < 33; ++i)
    names.push_back("u" + std::to_string(i));
  std::vector<Member> many;
  for (const std::string& n : names)
    many.push_back(person(n, ""));
  struct Case {
    const char* name;
    // A span owns nothing, so the vectors above must live as long as the table.
    std::span<const Member> members;
    std::string room;
    std::string text;
    std::string_view want;
  } cases[] = {
      {"2000 characters", direct_, "d:ann:bob", max_text, ""},
      {"2001 characters", direct_, "d:ann:bob", max_text + "x", kCheckLength},
      {"empty", direct_, "d:ann:bob", "", kCheckLength},
      {"not UTF-8", direct_, "d:ann:bob", "\xff", kSendFailed},
      {"room id in wrong order", direct_, "d:bob:ann", "hi", kNeedUpdatedClient},
      {"direct with one member", one, "d:ann:ann", "hi", kNeedUpdatedClient},
      {"direct with three", group_, "d:ann:bob", "hi", kNeedUpdatedClient},
      {"sender not a member", std::span(group_).last(1), "g:club", "hi", kNeedUpdatedClient},
      {"33 members", many, "g:club", "hi", kNeedUpdatedClient},
      {"duplicate names", dup, "g:club", "hi", kNeedUpdatedClient},
      {"roster changed", joined, "g:club", "hi", kCheckGroup},
      {"no roster yet", group_, "g:new", "hi", kCheckGroup},
      {"member without key", no_key, "d:ann:bob", "hi", kNeedUpdatedClient},
      {"member with broken key", bad_key, "d:ann:bob", "hi", kCheckContact},
      {"member not pinned", not_pinned, "d:ann:dan", "hi", kNeedUpdatedClient},
      {"contact key changed", other_key, "d:ann:bob", "hi", kCheckContact},
      {"own key not published", stale_own, "d:ann:bob", "hi", kNeedUpdatedClient},
  };
  for (const Case& c : cases) {
    auto out = seal_text(ann_, c.members, c.room, 0, std::nullopt, c.text);
    EXPECT_EQ(out.error(), c.want) << c.name;
    EXPECT_EQ(out.ok(), c.want.empty()) << c.name;
  }
  EXPECT_EQ(seal_text(std::nullopt, direct_, "d:ann:bob", 0, std::nullopt, "hi").error(),
            kUnavailable);
}

TEST_F(Sealed, TooLongEnvelopeAsksToShorten) {
  // 2000 four-byte characters fit; a long group id pushes the envelope over.
  std::string wide;
  for (int i = 0; i < 2000; ++i)
    wide += "🦊";
  EXPECT_EQ(seal_text(ann_, group_, "g:club", 0, std::nullopt, wide).error(), "");
  // The room id is part of the sealed header. 8000 bytes of text and 6000 of room id become about
  // 18667 base64 characters, and the 91 in front plus what the encryption adds take that over the
  // 19000 that message_text_ok allows.
  std::string room = "g:" + std::string(6000, 'x');
  // Without a roster for the new room the answer would be kCheckGroup, before length matters.
  ASSERT_EQ(pin_group_roster(ann_, room, group_), std::nullopt);
  auto out = seal_text(ann_, group_, room, 0, std::nullopt, wide);
  EXPECT_EQ(out.error(), kShorten);
  EXPECT_FALSE(out);
}

TEST_F(Sealed, OlderAcceptedKeyStillOpensButSendingNeedsTheNewOne) {
  std::string old_text = seal(bob_, direct_, "d:ann:bob", "before");
  ASSERT_EQ(pin_first_seen_keys(ann_, "d:ann:bob", direct_), std::nullopt);

  // Bob reinstalls: a new identity with new keys.
  std::filesystem::remove(keys_path("bob"));
  // With the key file gone, make has no old identity to return; the assert below confirms that the
  // bundle changed.
  Identity bob2 = make("bob");
  ASSERT_NE(bob2.bundle, bob_.bundle);
  // bob2 starts without pins and has to pin ann's key before it can seal to her.
  ASSERT_EQ(pin_first_seen_keys(bob2, "d:ann:bob", direct_), std::nullopt);
  std::vector<Member> now = {person("ann", ann_.bundle), person("bob", bob2.bundle)};
  std::string new_text = seal(bob2, now, "d:ann:bob", "after");

  // The list used for sealing has ann's unchanged bundle, so she is a recipient; what is missing
  // is her pin for bob's new key.
  EXPECT_EQ(unseal_text(ann_, message(new_text, "bob", "d:ann:bob")), std::nullopt)
      << "signed by a key ann has not accepted";
  EXPECT_EQ(seal_text(ann_, now, "d:ann:bob", 0, std::nullopt, "hi").error(), kCheckContact);
  ASSERT_EQ(accept_contact_key(ann_, now[1]), std::nullopt);
  // Accepting a key keeps the earlier one for opening, so texts signed with either now open, while
  // sending takes only the newest.
  EXPECT_EQ(unseal_text(ann_, message(old_text, "bob", "d:ann:bob")), "before");
  EXPECT_EQ(unseal_text(ann_, message(new_text, "bob", "d:ann:bob")), "after");
  EXPECT_EQ(seal_text(ann_, now, "d:ann:bob", 0, std::nullopt, "hi").error(), "");
  EXPECT_EQ(seal_text(ann_, direct_, "d:ann:bob", 0, std::nullopt, "hi").error(), kCheckContact);
}

TEST_F(Sealed, GroupWithANewMemberIsRefusedUntilConfirmed) {
  Identity dan = make("dan");
  std::vector<Member> joined = group_;
  joined.push_back(person("dan", dan.bundle));
  // Pins dan's key but leaves the stored roster of g:club alone, so the next sealing still fails.
  // pin_group_roster is the step that confirms the new member.
  ASSERT_EQ(pin_first_seen_keys(ann_, "g:club", joined), std::nullopt);
  EXPECT_EQ(seal_text(ann_, joined, "g:club", 0, std::nullopt, "hi").error(), kCheckGroup);
  ASSERT_EQ(pin_group_roster(ann_, "g:club", joined), std::nullopt);
  std::string text = seal(ann_, joined, "g:club", "welcome");
  // dan needs ann's key pinned before he can open what she signed.
  ASSERT_EQ(pin_first_seen_keys(dan, "g:club", joined), std::nullopt);
  EXPECT_EQ(unseal_text(dan, message(text, "ann", "g:club")), "welcome");
}

TEST(SealedHelpers, MessageTextShape) {
  // 4 + 86 + 1 + 150 makes 241 characters. The fill cases sit on both sides of the upper limit of
  // 19000.
  std::string good = "lm1." + std::string(86, 'A') + "." + std::string(150, 'b');
  std::string at_90 = good;
  // Short and valid UTF-8, this would pass as plain text; the prefix is enough to hold it to the
  // envelope rules.
  at_90[90] = 'x';
  std::string bad_char = good;
  bad_char[100] = '=';
  std::string long_plain;
  for (int i = 0; i < 2000; ++i)
    long_plain += "я";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {good.substr(0, 239), false},
      {good + std::string(19000 - good.size(), '+'), true},
      {good + std::string(19001 - good.size(), '+'), false},
      {at_90, false},
      {bad_char, false},
      {"", true},
      {long_plain, true},
      {long_plain + "!", false},
      {"\xc3", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_text_ok(c.text), c.ok) << c.text.substr(0, 20);
}

TEST(SealedHelpers, DeviceCodeAndChunks) {
  // The SHA-256 of "abc", all 32 bytes in uppercase hex, as eight groups of eight digits.
  EXPECT_EQ(device_code(as_bytes("abc")),
            "BA7816BF 8F01CFEA 414140DE 5DAE2223 B00361A3 96177A9C B410FF61 F20015AD");
  // The last chunk takes the rest, 7 = 3 + 3 + 1, and empty input gives no chunk rather than an
  // empty one.
  EXPECT_EQ(split_chunks("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(split_chunks("", 3), std::vector<std::string>{});
}

TEST(SealedHelpers, OutgoingReplyNeverCarriesTheQuotedText) {
  // A quoted text may come from a sealed message, and sending it along would put it outside the
  // envelope. The field stays but is emptied, while mid and name pass through.
  std::optional<Quote> quote = Quote{.mid = "m-1", .name = "bob", .text = "the opened plaintext"};
  EXPECT_EQ(json::write(outgoing_reply(quote)), R"({"mid":"m-1","name":"bob","text":""})");
  EXPECT_TRUE(outgoing_reply(std::nullopt).is_null());
}

// Code points are counted, so the four-byte fox is 1. The refused inputs are an overlong slash,
// the surrogate U+D800, U+110000 just above the Unicode range, and a three-byte form cut after
// two.
TEST(SealedHelpers, Utf8Length) {
  struct Case {
    std::string text;
    std::optional<std::size_t> length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"ёж", 2},
      {"🦊", 1},
      {"\xc0\xaf", {}},
      {"\xed\xa0\x80", {}},
      {"\xf4\x90\x80\x80", {}},
      {"\xe2\x82", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_length(c.text), c.length) << c.text;
}

}  // namespace
}  // namespace lumeko::e2e
