/*
 * Fixed-width text fields. setfield writes text, cut or blank-padded, into exactly `width` bytes.
 * fieldtext reads it back without trailing blanks or NULs. fieldequals compares two texts as if
 * the shorter were blank-padded.
 */
#include "rumel/field.h"

#include <algorithm>

namespace {
constexpr char kBlank = ' ';
constexpr char kNul = '\0';
}  // namespace

void setfield(char* field, std::size_t width, std::string_view text) {
  const std::size_t taken = std::min(width, text.size());
  std::copy_n(text.data(), taken, field);
  // When the text fits, `width - taken` is zero, so nothing is padded.
  std::fill_n(field + taken, width - taken, kBlank);
}

std::string_view fieldtext(const char* field, std::size_t width) {
  std::size_t length = width;
  while (length > 0 && (field[length - 1] == kBlank || field[length - 1] == kNul)) --length;
  return {field, length};
}

bool fieldequals(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.substr(0, b.size()) != b) return false;
  // After the swap `a` is the longer text, so "Word  " against "Word" is equal, while "Word\t" is
  // not.
  return a.find_first_not_of(kBlank, b.size()) == std::string_view::npos;
}
