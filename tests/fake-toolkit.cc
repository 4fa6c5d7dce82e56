/*
 * Records each toolkit call in fake.calls as an operation name with its text and number arguments,
 * and echoes it when fake.echo is set. It then answers from fake's settings. Every recorded call
 * resets the last error to none, so ilasterror reflects only the latest call; IOsDirChange and
 * IOsSameFile may set it afterwards.
 */
#include "tests/fake-toolkit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "toolkit/toolkit.h"

FakeToolkit fake;

namespace {

std::int32_t lasterror = kErrorNone;

void record(std::string operation, std::vector<std::string> texts,
            std::vector<std::int32_t> numbers = {}) {
  fake.calls.push_back({std::move(operation), std::move(texts), std::move(numbers)});
  if (fake.echo) std::fprintf(stderr, "%s\n", describe(fake.calls.back()).c_str());
  lasterror = kErrorNone;
}

}  // namespace

std::string describe(const FakeCall& call) {
  std::string text = call.operation + "(";
  const char* separator = "";
  for (const auto& piece : call.texts) {
    // Texts come first, quoted, and then numbers, e.g. IOsCommand("MYROK.EXE", 0).
    text += separator + ("\"" + piece + "\"");
    separator = ", ";
  }
  for (const auto number : call.numbers) {
    text += separator + std::to_string(number);
    separator = ", ";
  }
  return text + ")";
}

void winitialise(std::string_view settings) { record("winitialise", {std::string(settings)}); }

void WindowOpen(const WindowDescription& window) {
  record("WindowOpen", {std::string(window.title, kTitleWidth)},
         {window.flags, window.x, window.y, window.width, window.height, window.menu});
}

void windowclose() { record("windowclose", {}); }

std::int32_t iactuallength(std::string_view text) {
  record("iactuallength", {std::string(text)});
  // The explicit length 2 keeps the NUL in the set; " \0" without it would stop at the NUL and
  // trim blanks only.
  const auto last = text.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? 0 : static_cast<std::int32_t>(last + 1);
}

void IOsCopyFile(std::string_view source, std::string_view target) {
  record("IOsCopyFile", {std::string(source), std::string(target)});
}

void IOsDirChange(std::string_view folder) {
  record("IOsDirChange", {std::string(folder)});
  if (fake.dirchangefails) lasterror = kErrorPlatform;
}

void IOsCommand(std::string_view command, std::int32_t flags) {
  record("IOsCommand", {std::string(command)}, {flags});
}

void iosdirlist(std::string_view folder, std::string_view pattern, ListName*, std::int32_t& count) {
  record("iosdirlist", {std::string(folder), std::string(pattern)}, {count});
  // count can only shrink to listmatches, never grow past the room passed in, and the names array
  // is left untouched.
  count = std::min(count, fake.listmatches);
}

void IOsDeleteFile(std::string_view pattern) { record("IOsDeleteFile", {std::string(pattern)}); }

namespace {

std::string identity(std::string_view path) {
  std::string name(path);
  // Only one trailing backslash is dropped and ".." is not resolved, so "C:\X\" matches "c:\x" but
  // "C:\X\..\X" does not.
  if (!name.empty() && name.back() == '\\') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

bool ismissing(std::string_view path) {
  return std::find(fake.missing.begin(), fake.missing.end(), path) != fake.missing.end();
}

}  // namespace

std::int32_t IOsSameFile(std::string_view first, std::string_view second) {
  record("IOsSameFile", {std::string(first), std::string(second)});
  // A missing path gives 0 and an error even when both texts are the same.
  if (ismissing(first) || ismissing(second)) {
    lasterror = kErrorPlatform;
    return 0;
  }
  return identity(first) == identity(second) ? 1 : 0;
}

std::int32_t ilasterror() { return lasterror; }

// No platform error code is ever reported.
std::uint32_t ilastoserror() { return 0; }
