// The two documents as carried by the program, and how their lines are read.
#include "rules/rules.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "records/encoding.h"

namespace lumeko {
namespace {

// Turns the text into 64 lowercase hex digits, two for each of the 32 digest bytes. The length is
// passed explicitly, so the view needs no terminating zero and an empty text is hashed like any
// other.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // The high half goes first: a byte 0xC0 is written as "c0", which is how the pinned digest
    // below begins.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Every edit of the rules text is a new edition that every account must accept
// again: this digest changes only on purpose.
TEST(ShellRules, RulesEditionIsPinned) {
  // Sizes count bytes, and a Cyrillic letter takes two in UTF-8. An edit that keeps the length
  // still changes the digest, so a deliberate new edition means updating both values.
  EXPECT_EQ(rules_document().size(), 3002u);
  EXPECT_EQ(sha256_hex(rules_document()),
            "c0e2a3592e981ac12c2c96fa1eece6256747c8ecea7a14297c680596cd1a47ab");
  EXPECT_EQ(privacy_document().size(), 2970u);
}

TEST(ShellRules, DocumentsHaveTheirHeadings) {
  struct Case {
    std::string_view doc;
    std::vector<std::string_view> headings;
  } cases[] = {
      {rules_document(),
       {"Правила Lumeko", "Уважайте друг друга", "Берегите аккаунт", "Делитесь ответственно",
        "Защищайте сообщество", "Нарушения и пересмотр", "Обновления"}},
      {privacy_document(),
       {"Как Lumeko использует данные", "Аккаунт и вход", "Общение", "На вашем устройстве",
        "Сеть и хранение"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> got;
    // Titles and headings both pass this filter, so the first entry of each expected list is the
    // document's title.
    for (const DocumentLine& l : document_lines(c.doc))
      if (l.kind != DocumentLine::Kind::paragraph) got.push_back(l.text);
    EXPECT_EQ(got, c.headings);
    EXPECT_NE(c.doc.find("help@lumeko.app"), std::string_view::npos);
  }
}

TEST(ShellRules, LineMarkup) {
  using K = DocumentLine::Kind;
  // The first line is the title with or without a mark. After it, a line needs "# " with the space
  // to be a heading, and a CR is dropped only when a line feed follows it.
  struct Case {
    const char* what;
    std::string_view doc;
    std::vector<DocumentLine> lines;
  } cases[] = {
      {"title, heading, paragraph",
       "T\n# H\nP",
       {{K::title, "T"}, {K::heading, "H"}, {K::paragraph, "P"}}},
      {"title starting with # ", "# # Title\nx", {{K::title, "Title"}, {K::paragraph, "x"}}},
      {"every leading mark dropped", "T\n# # H", {{K::title, "T"}, {K::heading, "H"}}},
      {"# alone and #x are paragraphs",
       "T\n#\n#x",
       {{K::title, "T"}, {K::paragraph, "#"}, {K::paragraph, "#x"}}},
      {"CR belongs to the break",
       "T\r\n# H\r\nP\r\n",
       {{K::title, "T"}, {K::heading, "H"}, {K::paragraph, "P"}}},
      {"final break adds nothing", "T\nP\n", {{K::title, "T"}, {K::paragraph, "P"}}},
      {"empty lines are paragraphs",
       "T\n\nP",
       {{K::title, "T"}, {K::paragraph, ""}, {K::paragraph, "P"}}},
      {"lone CR at the end stays", "T\nP\r", {{K::title, "T"}, {K::paragraph, "P\r"}}},
      {"empty document", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(document_lines(c.doc), c.lines);
  }
}

TEST(ShellRules, NarrowPanelKeepsAColumn) {
  // The width is the panel less 14: 690 gives 676 and 114 gives exactly 100. A panel of 60 would
  // leave 46, so the floor of 100 applies.
  EXPECT_EQ(rules_content_width(690), 676);
  EXPECT_EQ(rules_content_width(114), 100);
  EXPECT_EQ(rules_content_width(60), 100);
}

}  // namespace
}  // namespace lumeko
