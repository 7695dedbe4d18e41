// The identity's secrets leave no copy in freed memory when the identity file
// is loaded or saved: every heap block this program releases during a check is
// searched for them.
#include <gtest/gtest.h>

#include "records/encoding.h"
#include "tests/support/heap_scan.h"
#include "tests/unit/e2e_fixture.h"

namespace lumeko::e2e {
namespace {

using testing_support::person;
namespace scan = lumeko::testing_support::heap_scan;

class IdentityWipe : public testing_support::TempHome {};

// The Ed25519 seed and the age secret, raw and as the file's texts.
void watch_secrets_of(const Identity& identity) {
  const std::span<const std::uint8_t> seed(identity.signing_key.data(), 32);
  scan::watch(seed);
  scan::watch(identity.age_secret.secret.view());
  SecretString seed_hex;
  for (std::uint8_t b : seed) {
    seed_hex.push_back("0123456789abcdef"[b >> 4]);
    seed_hex.push_back("0123456789abcdef"[b & 15]);
  }
  scan::watch(seed_hex.data(), seed_hex.size());
  const SecretString age_text = age::identity_text(identity.age_secret);
  scan::watch(age_text.data(), age_text.size());
}

TEST_F(IdentityWipe, LoadingAndSavingLeaveNoCopyOfTheSecrets) {
  Identity bob = make("bob");
  {
    Identity ann = make("ann");
    watch_secrets_of(ann);
  }

  scan::start();
  {
    auto ann = load_identity(keys_path("ann"), "ann", store_);
    ASSERT_TRUE(ann);
    const std::vector<Member> members = {person("ann", ann->bundle), person("bob", bob.bundle)};
    EXPECT_EQ(pin_first_seen_keys(*ann, "d:ann:bob", members), std::nullopt);  // saves
    auto again = load_identity(keys_path("ann"), "ann", store_);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pins.at("bob"), std::vector<std::string>{bob.bundle});
  }
  EXPECT_EQ(scan::stop(), 0) << "released blocks held a secret";
}

}  // namespace
}  // namespace lumeko::e2e
