/*
 * Tests for rumel(), run against a fake toolkit that records each call as an operation name with
 * its texts and numbers. Each test writes a project line into the scratch settings, runs rumel,
 * and then compares the recorded calls with an expected list. Runs that end the process are
 * checked through EXPECT_EXIT, matching what echo writes on standard error. SetUp resets the fake
 * and rewrites the install file, so each test starts from the same state. Tests that loop over
 * cases reset the fake again on each pass.
 */
#include "rumel/rumel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fake-toolkit.h"
#include "tests/test-support.h"

namespace {

using ::testing::ExitedWithCode;

// Width the folder line is padded to in the iactuallength call. The joining test shows that text
// past 120 characters is dropped.
constexpr std::size_t kFolderField = 120;
// Width of the window title that calls() checks on every WindowOpen.
constexpr std::size_t kTitleField = 80;

// Cuts longer text to the width and pads shorter text with blanks. For example, padded("rumel",
// 80) is "rumel" followed by 75 blanks.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

class RumelTest : public ::testing::Test {
 protected:
  // Resetting the fake drops calls left by an earlier test. The install file is written with CRLF
  // line ends, and removing it is how the last test makes the run fail.
  void SetUp() override {
    fake = FakeToolkit{};
    ScratchFolder::write(kInstallFile, "C:\r\nD:\r\n");
  }

  // The line gets a CRLF end, matching the install file.
  static void projectline(const std::string& line) {
    ScratchFolder::write(kCurrentFile, line + "\r\n");
  }

  // The calls of a run, with the window's title checked and left out.
  static std::vector<FakeCall> calls() {
    // Works on a copy, so fake.calls keeps the titles. Clearing the texts lets the expected lists
    // write WindowOpen with no texts.
    auto calls = fake.calls;
    for (auto& call : calls) {
      if (call.operation != "WindowOpen") continue;
      EXPECT_EQ(call.texts.at(0).size(), kTitleField);
      call.texts.clear();
    }
    return calls;
  }

  // What a run that ends the process writes on standard error, with echo on:
  // its calls, then `last`.
  static std::string stderrof(const std::vector<FakeCall>& before, const std::string& last) {
    std::string text;
    for (const auto& call : before) text += describe(call) + "\n";
    // The anchors make the whole of standard error match, not just a part of it.
    return "^" + literally(text + last) + "$";
  }

  // The three calls every run starts with, including the full padded title. stderrof describes raw
  // calls whose title is not cleared.
  static std::vector<FakeCall> start(const std::string& folderline) {
    return {{"winitialise", {" "}, {}},
            {"WindowOpen", {padded("rumel", kTitleField)}, {128, -1, -1, 0, 0, 0}},
            {"iactuallength", {padded(folderline, kFolderField)}, {}}};
  }

  ScratchFolder scratch;
};

FakeCall copy(const std::string& source, const std::string& target) {
  return {"IOsCopyFile", {source, target}, {}};
}

FakeCall command(const std::string& text, std::int32_t flags) {
  return {"IOsCommand", {text}, {flags}};
}

FakeCall deletion(const std::string& pattern) { return {"IOsDeleteFile", {pattern}, {}}; }

// The expected order is checks, copies, entering the folder, closing the window, the first two
// programs, the listing, the third program and the deletions. The second command's text ends in a
// blank and is expected exactly so.
TEST_F(RumelTest, ARunCallsTheToolkitAlongTheWholeRoad) {
  projectline("C:\\proj");
  rumel();
  const std::vector<FakeCall> expected = {
      {"winitialise", {" "}, {}},
      {"WindowOpen", {}, {128, -1, -1, 0, 0, 0}},
      {"iactuallength", {padded("C:\\proj", kFolderField)}, {}},
      {"IOsSameFile", {"C:\\proj", "C:\\proj\\"}, {}},
      {"IOsSameFile", {"C:\\proj", "C:\\DREMY\\VESK\\PROGS"}, {}},
      copy("C:\\DREMY\\VESK\\PROGS\\redaduv.EXE", "C:\\proj\\redaduv.EXE"),
      copy("C:\\DREMY\\VESK\\PROGS\\R7EVAVEV.EXE", "C:\\proj\\R7EVAVEV.EXE"),
      copy("C:\\DREMY\\VESK\\PROGS\\myrok.EXE", "C:\\proj\\myrok.EXE"),
      {"IOsDirChange", {"C:\\proj"}, {}},
      {"windowclose", {}, {}},
      command("REDADUV.EXE", 3),
      command("R7EVAVEV.EXE ", 3),
      {"iosdirlist", {" ", "*.K7D"}, {9}},
      command("MYROK.EXE", 0),
      deletion("*.PRN"),
      deletion("*.VSK"),
      deletion("*.EER"),
      deletion("*.EXE"),
  };
  EXPECT_EQ(calls(), expected);
}

TEST_F(RumelTest, TheThirdProgramStartsOnlyWhenNothingHoldsIt) {
  // Only zero matches from the listing lets MYROK.EXE run. One, nine and ten all skip it, while
  // the deletions follow in every case.
  for (const std::int32_t matches : {0, 1, 9, 10}) {
    SCOPED_TRACE(matches);
    fake = FakeToolkit{};
    fake.listmatches = matches;
    projectline("C:\\proj");
    rumel();
    std::vector<std::string> after;  // what follows the listing
    bool listed = false;
    for (const auto& call : fake.calls) {
      if (listed) after.push_back(describe(call));
      // Set after the push, so the listing itself is not counted among what follows.
      listed = listed || call.operation == "iosdirlist";
    }
    std::vector<std::string> expected;
    if (matches == 0) expected.push_back(describe(command("MYROK.EXE", 0)));
    for (const char* pattern : {"*.PRN", "*.VSK", "*.EER", "*.EXE"}) {
      expected.push_back(describe(deletion(pattern)));
    }
    EXPECT_EQ(after, expected);
  }
}

// The copies' paths are the fixed pieces joined as they are: nothing trimmed,
// added or cut, whatever the folder holds.
TEST_F(RumelTest, TheProjectFolderIsJoinedToTheTargetsAsItStands) {
  struct Case {
    std::string line;
    std::string folder;
  };
  const std::string full(kFolderField, 'f');
  const Case cases[] = {
      {"C:\\proj", "C:\\proj"},
      {" C:\\p\t  ", " C:\\p\t"},              // leading blanks and a tab stay
      {full, full},                            // a full field, no trailing blank
      {full + "ignored", full},                // the field holds the first 120
      {std::string("C:\\p\0\0", 6), "C:\\p"},  // trailing NULs do not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fake = FakeToolkit{};
    projectline(c.line);
    rumel();
    std::vector<std::pair<std::size_t, std::size_t>> lengths;
    for (const auto& call : fake.calls) {
      if (call.operation == "IOsCopyFile") {
        lengths.emplace_back(call.texts[0].size(), call.texts[1].size());
      }
      if (call.operation == "IOsDirChange") {
        EXPECT_EQ(call.texts[0], c.folder);
      }
    }
    // The sources are fixed, so their lengths are 31, 32 and 29. Each target is the folder plus
    // the name with its separator. For example, "C:\proj" (7 characters) plus "\redaduv.EXE" (12)
    // gives 19.
    const std::size_t length = c.folder.size();
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {31, length + 12}, {32, length + 13}, {29, length + 10}};
    EXPECT_EQ(lengths, expected);
  }
}

TEST_F(RumelTest, AnUnsetProjectFolderEndsTheRunBeforeAnythingIsDone) {
  // The run stops right after the window opens, before the folder line is even measured.
  projectline("Unset   ");
  rumel();
  const std::vector<FakeCall> expected = {{"winitialise", {" "}, {}},
                                          {"WindowOpen", {}, {128, -1, -1, 0, 0, 0}}};
  EXPECT_EQ(calls(), expected);
}

TEST_F(RumelTest, TheProgramFolderAsProjectFolderIsNeitherCopiedIntoNorClearedOfPrograms) {
  // Spelled in lower case, yet the run treats it as the program folder. There are no copies and no
  // *.EXE deletion, but all three programs still run.
  projectline("c:\\dremy\\vesk\\progs");
  rumel();
  std::vector<std::string> operations;
  for (const auto& call : fake.calls) {
    if (call.operation == "IOsCopyFile" || call.operation == "IOsDeleteFile" ||
        call.operation == "IOsCommand") {
      operations.push_back(describe(call));
    }
  }
  const std::vector<std::string> expected = {
      describe(command("REDADUV.EXE", 3)), describe(command("R7EVAVEV.EXE ", 3)),
      describe(command("MYROK.EXE", 0)),   describe(deletion("*.PRN")),
      describe(deletion("*.VSK")),         describe(deletion("*.EER"))};
  EXPECT_EQ(operations, expected);
}

TEST_F(RumelTest, AnEmptyProjectFolderEndsWithStatus2BeforeAnyCopy) {
  // Five characters: blanks, a NUL and a blank. The run reads this as naming no folder and stops
  // after the three start calls.
  const std::string line("   \0 ", 5);
  projectline(line);
  fake.echo = true;
  EXPECT_EXIT(rumel(), ExitedWithCode(2),
              stderrof(start(line),
                       "rumel: no project folder is named in 'C:\\dremy\\vesk\\CURDIR.INI'\n"));
}

TEST_F(RumelTest, AFolderThatIsNotThereEndsWithStatus2BeforeAnyCopy) {
  projectline("C:\\nowhere");
  // The run stops after the first IOsSameFile, with no second check and no copy.
  fake.missing = {"C:\\nowhere"};
  fake.echo = true;
  auto before = start("C:\\nowhere");
  before.push_back({"IOsSameFile", {"C:\\nowhere", "C:\\nowhere\\"}, {}});
  EXPECT_EXIT(rumel(), ExitedWithCode(2),
              stderrof(before, "rumel: cannot use the project folder 'C:\\nowhere'\n"));
}

TEST_F(RumelTest, AFolderThatCannotBeEnteredEndsWithStatus2BeforeAnyProgramRuns) {
  projectline("C:\\locked");
  // Entering the folder fails only after all three copies are made, so those copies are left
  // behind when the run ends.
  fake.dirchangefails = true;
  fake.echo = true;
  auto before = start("C:\\locked");
  before.push_back({"IOsSameFile", {"C:\\locked", "C:\\locked\\"}, {}});
  before.push_back({"IOsSameFile", {"C:\\locked", "C:\\DREMY\\VESK\\PROGS"}, {}});
  before.push_back(copy("C:\\DREMY\\VESK\\PROGS\\redaduv.EXE", "C:\\locked\\redaduv.EXE"));
  before.push_back(copy("C:\\DREMY\\VESK\\PROGS\\R7EVAVEV.EXE", "C:\\locked\\R7EVAVEV.EXE"));
  before.push_back(copy("C:\\DREMY\\VESK\\PROGS\\myrok.EXE", "C:\\locked\\myrok.EXE"));
  before.push_back({"IOsDirChange", {"C:\\locked"}, {}});
  EXPECT_EXIT(rumel(), ExitedWithCode(2),
              stderrof(before, "rumel: cannot enter the project folder 'C:\\locked'\n"));
}

TEST_F(RumelTest, AFailingSettingsFileEndsTheRunWithItsDiagnostic) {
  // Without the install file, the run ends with a runtime diagnostic instead of its own message.
  std::filesystem::remove(kInstallFile);
  fake.echo = true;
  const auto before =
      stderrof({{"winitialise", {" "}, {}},
                {"WindowOpen", {padded("rumel", kTitleField)}, {128, -1, -1, 0, 0, 0}}},
               "");
  EXPECT_EXIT(rumel(), ExitedWithCode(2),
              before.substr(0, before.size() - 1) +
                  "At .*Runtime error: File 'C:\\\\QOR\\\\NUDA\\.INI' does not exist\n$");
}

}  // namespace
