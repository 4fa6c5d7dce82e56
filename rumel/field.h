// Fixed-width text fields: every text value of the launcher is a field of a
// fixed number of bytes, padded with blanks.
#pragma once

#include <cstddef>
#include <string_view>

/// Puts text into a field of `width` bytes: cut to the width, padded with blanks.
void setfield(char* field, std::size_t width, std::string_view text);

/// The field's text up to its last byte that is neither a blank nor a NUL.
std::string_view fieldtext(const char* field, std::size_t width);

/// Compares two texts as fixed-width fields: the shorter counts as padded with blanks.
bool fieldequals(std::string_view a, std::string_view b);
