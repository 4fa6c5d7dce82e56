/*
 * Table-driven tests of the field helpers. Each case is checked in a loop, and its input is
 * streamed into the failure message.
 */
#include "rumel/field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SetField, CutsLongTextsAndPadsShortOnesWithBlanks) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string field;
  };
  // The last case shows that an embedded NUL is copied like any other byte.
  const Case cases[] = {
      {"C:\\proj", 7, "C:\\proj"},
      {"C:\\proj", 4, "C:\\p"},
      {"C:", 5, "C:   "},
      {"", 3, "   "},
      {"", 0, ""},
      {std::string("a\0b", 3), 4, std::string("a\0b ", 4)},
  };
  for (const auto& c : cases) {
    // A guard byte past the width catches any write beyond the field, including at width 0.
    std::string field(c.width + 1, '#');  // the byte past the field must stay
    setfield(field.data(), c.width, c.text);
    EXPECT_EQ(field.substr(0, c.width), c.field) << c.text;
    EXPECT_EQ(field.back(), '#') << c.text;
  }
}

TEST(FieldText, EndsAtTheLastByteThatIsNeitherBlankNorNul) {
  struct Case {
    std::string field;
    std::string text;
  };
  const Case cases[] = {
      {"C:\\proj   ", "C:\\proj"},
      {std::string("C:\\p \0 \0", 8), "C:\\p"},
      {"  C:\\p  ", "  C:\\p"},  // leading blanks are part of it
      {"C:\\p\t  ", "C:\\p\t"},  // so is a tab
      {"     ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldtext(c.field.data(), c.field.size()), c.text) << c.field;
  }
}

TEST(FieldEquals, IgnoresTrailingBlanksOnlyAndKeepsLetterCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Only blanks pad, so a tab, a NUL or a leading blank makes the texts differ.
  const Case cases[] = {
      {"Word", "Word", true},    {"Word     ", "Word", true},
      {"Word", "Word  ", true},  {"", "   ", true},
      {"word", "Word", false},   {" Word", "Word", false},
      {"Word\t", "Word", false}, {std::string("Word\0", 5), "Word", false},
      {"Wor", "Word", false},    {"Word x", "Word", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldequals(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
