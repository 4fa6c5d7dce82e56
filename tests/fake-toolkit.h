// A recording stand-in for the toolkit, linked into the native tests in place
// of the Windows one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeCall {
  std::string operation;
  std::vector<std::string> texts;  // exactly as passed, trailing blanks included
  std::vector<std::int32_t> numbers;

  bool operator==(const FakeCall&) const = default;
};

struct FakeToolkit {
  std::vector<FakeCall> calls;
  // What the fake answers.
  bool dirchangefails = false;
  std::int32_t listmatches = 0;      // files that match the listing's pattern
  std::vector<std::string> missing;  // paths that name nothing
  // IOsSameFile otherwise takes two paths as one when they differ only in
  // letter case and a trailing backslash.
  // Each call is also written to standard error, for tests of runs that end the process.
  bool echo = false;
};

extern FakeToolkit fake;

std::string describe(const FakeCall& call);
