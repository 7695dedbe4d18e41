/*
 * Checks how an endpoint text of the form host:port#key is taken apart and how long the pause
 * between connection attempts may be. Valid texts are compared field by field, including the host
 * as it goes to the resolver. Malformed ones must all yield the same message for the user. The
 * pause is tested with chosen random numbers, without a network or a clock.
 */
#include <gtest/gtest.h>

#include "net/network.h"

namespace lumeko {
namespace {

// 64 hex digits, so 32 bytes. The second constant is the same key in capitals, and both must parse
// to equal bytes.
const std::string key_lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string key_upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

TEST(Endpoint, ParsesHostPortAndKey) {
  // address is the trimmed text before the "#", kept as written, while port is the number read
  // from it: "h:00080" stays as it is, but the port is 80. The last colon separates the port, so
  // "fe80::1:47821" has the host "fe80::1". Brackets stay in host and are removed only for the
  // resolver.
  const struct {
    std::string text;
    std::string address;
    std::string host;
    std::string resolve;
    std::uint16_t port;
  } cases[] = {
      {"example.org:47821#" + key_lower, "example.org:47821", "example.org", "example.org", 47821},
      {"  \t127.0.0.1:1#" + key_lower + " \n", "127.0.0.1:1", "127.0.0.1", "127.0.0.1", 1},
      // U+3000 ideographic space and U+00A0 are White_Space too.
      {"\u3000\u00a0host:65535#" + key_lower + "\u2003", "host:65535", "host", "host", 65535},
      {"h:+47821#" + key_lower, "h:+47821", "h", "h", 47821},
      {"h:00080#" + key_lower, "h:00080", "h", "h", 80},
      {"[::1]:47821#" + key_lower, "[::1]:47821", "[::1]", "::1", 47821},
      {"fe80::1:47821#" + key_lower, "fe80::1:47821", "fe80::1", "fe80::1", 47821},
      {"имя.рф:5#" + key_lower, "имя.рф:5", "имя.рф", "имя.рф", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = parse_endpoint(c.text);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->address, c.address);
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(resolver_host(*e), c.resolve);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(to_hex(e->server_key), key_lower);
  }
  EXPECT_EQ(parse_endpoint("h:1#" + key_upper)->server_key,
            parse_endpoint("h:1#" + key_lower)->server_key);
}

TEST(Endpoint, RefusesEveryMalformedText) {
  // Each key variant breaks one rule only. The one ending in "0g" still has 64 characters, so its
  // length cannot be the reason for the refusal.
  const std::string cases[] = {
      "host:47821",                     // no "#"
      "host#" + key_lower,              // no ":"
      ":47821#" + key_lower,            // empty host
      "ho st:47821#" + key_lower,       // blank inside the host
      "ho\u00a0st:47821#" + key_lower,  // Unicode blank inside the host
      "host:#" + key_lower,             // empty port
      "host:+#" + key_lower,            // lone plus
      "host:-#" + key_lower,            // lone minus
      "host:-1#" + key_lower,           // minus one
      "host:++1#" + key_lower,          // two signs
      "host:0#" + key_lower,            // port zero
      "host:65536#" + key_lower,        // beyond 16 bits
      "host:99999999999999999999#" + key_lower,
      "host:4 7#" + key_lower,                     // blank inside the port
      "host:47821#" + key_lower.substr(1),         // 63 digits
      "host:47821#" + key_lower + "0",             // 65 digits
      "host:47821#" + key_lower.substr(2) + "0g",  // a letter beyond f
      "host:47821##" + key_lower.substr(1),        // a second "#"
      "host:47821#",                               // no key
      "",
      "   ",
      "ho\xFFst:47821#" + key_lower,  // not UTF-8
  };
  for (const auto& text : cases) {
    auto e = parse_endpoint(text);
    ASSERT_FALSE(e.ok()) << text;
    EXPECT_EQ(e.error(), "Lumeko временно недоступен. Попробуйте позже.");
  }
}

TEST(Endpoint, RetryPauseStaysWithinItsRange) {
  NetLimits limits;
  // The pause is 300 ms plus r modulo 350, which gives 300 to 649. So 349 yields the longest
  // pause, 350 wraps round to the shortest, and the largest 64-bit value must not overflow.
  for (std::uint64_t r : {0ull, 1ull, 349ull, 350ull, 12345678901234567ull, ~0ull}) {
    auto pause = retry_pause(limits, r);
    EXPECT_GE(pause.count(), 300);
    EXPECT_LE(pause.count(), 649);
  }
  EXPECT_EQ(retry_pause(limits, 349).count(), 649);
  EXPECT_EQ(retry_pause(limits, 350).count(), 300);
}

}  // namespace
}  // namespace lumeko
