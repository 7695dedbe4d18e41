/*
 * Checks that an embedded sample keeps its size, text, zero and high bytes, and that its data
 * starts on a 16-byte boundary.
 */
#include <gtest/gtest.h>

#include "os/embedded.h"

LUMEKO_EMBEDDED(embed_test_sample)

TEST(Embedded, BytesArriveUnchangedIncludingZeroAndHighBytes) {
  auto bytes = embed_test_sample_bytes();
  ASSERT_EQ(bytes.size(), 11u);
  EXPECT_EQ(lumeko::as_text(bytes.first(7)), "Lumeko ");
  EXPECT_EQ(bytes[7], 0x00);
  EXPECT_EQ(bytes[8], 0xff);
  EXPECT_EQ(lumeko::as_text(bytes.subspan(9, 2)), "\xd0\x9b");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 16, 0u);
}
