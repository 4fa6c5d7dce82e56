/*
 * Tests the reader of two fixed-width settings files. opensettings, readline and closesettings are
 * called in that order on one SettingsFile, and each read moves one byte line into a blank-padded
 * field. openfailure turns an errno value into a status and reason text, and isunset recognises a
 * field that holds the word Unset. readsettings reads the two drive lines of the installation file
 * and the folder line of the current-folder file, and it ends the process with a diagnostic and
 * status 2 when either file fails. Each test runs in a fresh ScratchFolder, so the Windows-style
 * names kInstallFile and kCurrentFile are plain file names there.
 */
#include "rumel/settings.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rumel/field.h"
#include "tests/test-support.h"

namespace {

using ::testing::ExitedWithCode;

// The ScratchFolder member makes a new temporary folder current for each test and removes it
// afterwards, so no test sees another test's files.
class SettingsTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
};

// One read of a line into a field: the field it gives, or the failure's reason.
struct Read {
  // The field size passed to readline; the expected field is padded to it before the comparison.
  std::size_t width;
  std::string field;
  // Empty means the read must succeed; otherwise this holds the expected reason, and status 2 is
  // expected with it.
  std::string failure = {};
};

// The bytes are written to one file, and the reads run in order against that file after a single
// open.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<Read> reads;
};

// A read past the last line fails with "End of file"; the field is not checked then.
const Read kEndOfFile{kDriveWidth, "", "End of file"};

// resize appends blanks up to width or cuts a longer text, so padded("C", 2) gives "C ".
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST_F(SettingsTest, ReadsLinesIntoFixedWidthFields) {
  using namespace std::string_literals;
  // While the field fills, CR, LF or CR LF ends the line, and a short line is padded with blanks.
  // Once the field is full, the rest is skipped up to and including the next LF, with any CR in
  // it. So "C:\rD:\r" gives "C:" and then end of file, while "C\rD:\r" gives "C " and then "D:".
  // In "C\r\r\nD", the first CR ends "C " and "\r\n" is an empty line "  ". An empty line is a
  // blank field, not the end of the file.
  const LineCase cases[] = {
      {"CR LF ends", "C:\r\nD:\r\n", {{2, "C:"}, {2, "D:"}, kEndOfFile}},
      {"LF ends", "C:\nD:\n", {{2, "C:"}, {2, "D:"}, kEndOfFile}},
      {"longer line: rest skipped", "C:\\SUITE\r\nD:\r\n", {{2, "C:"}, {2, "D:"}}},
      {"skip runs past a CR", "C:xx\ryy\nD:", {{2, "C:"}, {2, "D:"}}},
      {"one character", "C\r\nD:\r\n", {{2, "C "}, {2, "D:"}}},
      {"empty line counts", "\r\nD:\r\n", {{2, "  "}, {2, "D:"}}},
      {"lone CR ends a short line", "C\rD:\r", {{2, "C "}, {2, "D:"}, kEndOfFile}},
      {"lone CR then CR LF", "C\r\r\nD", {{2, "C "}, {2, "  "}, {2, "D "}}},
      {"lone CR after a full line is skipped", "C:\rD:\r", {{2, "C:"}, kEndOfFile}},
      {"CR at the end of the file", "C\r", {{2, "C "}, kEndOfFile}},
      {"last line without line end", "C:\r\nD", {{2, "C:"}, {2, "D "}, kEndOfFile}},
      {"UTF-8 signature is data",
       "\xEF\xBB\xBF"
       "C:\r\nD:",
       {{2, "\xEF\xBB"}, {2, "D:"}}},
      {"bytes stored as they stand",
       "a,b\tc\0d\x1a\xe9\r\n"s,
       {{kFolderWidth, padded("a,b\tc\0d\x1a\xe9"s, kFolderWidth)}}},
      {"cut to the field",
       std::string(130, 'x') + "\r\nnext\r\n",
       {{kFolderWidth, std::string(kFolderWidth, 'x')},
        {kFolderWidth, padded("next", kFolderWidth)}}},
      {"empty file", "", {kEndOfFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the file again under the same name, so no bytes from the previous case
    // remain.
    ScratchFolder::write("settings", c.bytes);
    SettingsFile file;
    ASSERT_FALSE(opensettings(file, "settings"));
    for (const auto& read : c.reads) {
      // The field starts filled with '#', so any byte that readline leaves unwritten fails the
      // comparison with the padded text.
      std::string field(read.width, '#');
      const auto failure = readline(file, field.data(), read.width);
      if (read.failure.empty()) {
        // The streamed reason is only evaluated when the assertion fails, that is, only when a
        // failure exists to dereference.
        ASSERT_FALSE(failure) << failure->reason;
        EXPECT_EQ(field, padded(read.field, read.width));
      } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->reason, read.failure);
        // Every read failure here, end of file included, carries status 2.
        EXPECT_EQ(failure->status, 2);
      }
    }
    // Closed in every case, so the next case's write and open start on a fresh file.
    closesettings(file);
  }
}

TEST_F(SettingsTest, OpenFailuresGiveTheirReasonTexts) {
  struct Case {
    int error;
    int status;
    std::string reason;
  };
  // ENOENT, EACCES and EISDIR get texts that quote the path. Any other error takes the strerror
  // text, and ENOMEM is the one case given status 1.
  const Case cases[] = {
      {ENOENT, 2, "File 'C:\\QOR\\NUDA.INI' does not exist"},
      {EACCES, 2, "Permission denied trying to open file 'C:\\QOR\\NUDA.INI'"},
      {EISDIR, 2, "'C:\\QOR\\NUDA.INI' is a directory"},
      {EIO, 2, std::strerror(EIO)},
      {ENOMEM, 1, std::strerror(ENOMEM)},
  };
  for (const auto& c : cases) {
    const auto failure = openfailure(c.error, kInstallFile);
    EXPECT_EQ(failure.status, c.status) << c.reason;
    EXPECT_EQ(failure.reason, c.reason);
  }
}

TEST_F(SettingsTest, OpeningNeverCreatesAndReadingNeverChangesTheFile) {
  SettingsFile missing;
  // The trailing blanks are dropped from the name before the open and in the reason. The next two
  // checks show that neither spelling was created by the failed open.
  const auto failure = opensettings(missing, "absent.INI   ");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reason, "File 'absent.INI' does not exist");  // trailing blanks dropped
  EXPECT_FALSE(std::filesystem::exists("absent.INI"));
  EXPECT_FALSE(std::filesystem::exists("absent.INI   "));

  ScratchFolder::write("present.INI", "C:\r\nD:\r\n");
  // The modification time is taken before the open; an equal time after the close shows that
  // reading wrote nothing.
  const auto before = std::filesystem::last_write_time("present.INI");
  SettingsFile file;
  ASSERT_FALSE(opensettings(file, "present.INI"));
  char field[kDriveWidth];
  // Two reads of kDriveWidth bytes consume both lines, so the whole file is read before the close.
  EXPECT_FALSE(readline(file, field, kDriveWidth));
  EXPECT_FALSE(readline(file, field, kDriveWidth));
  closesettings(file);
  EXPECT_EQ(ScratchFolder::read("present.INI"), "C:\r\nD:\r\n");
  EXPECT_EQ(std::filesystem::last_write_time("present.INI"), before);
}

TEST_F(SettingsTest, ANulInThePathNamesNoFile) {
  ScratchFolder::write("C", "C:\r\n");
  SettingsFile file;
  // The explicit length 8 keeps the NUL and the bytes after it. A name cut at the NUL would open
  // the existing file "C", so this must fail and leave fd at -1.
  const auto failure = opensettings(file, std::string("C\0\\dremy", 8));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 2);
  EXPECT_EQ(file.fd, -1);
}

TEST_F(SettingsTest, AFileOpenedForWritingOnlyCannotBeRead) {
  // Reached when the platform refuses every access but writing.
  ScratchFolder::write("writeonly.INI", "C:\r\n");
  SettingsFile file;
  // The descriptor is opened write-only directly, without opensettings, and writeonly is set by
  // hand, so readline must refuse because of the flag.
  file.fd = ::open("writeonly.INI", O_WRONLY);
  file.writeonly = true;
  char field[kDriveWidth];
  const auto failure = readline(file, field, kDriveWidth);
  // Closed before the assertions, because a failing ASSERT returns at once and would leave the
  // descriptor open.
  closesettings(file);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 2);
  EXPECT_EQ(failure->reason, "Cannot read from file opened for WRITE");
  EXPECT_EQ(ScratchFolder::read("writeonly.INI"), "C:\r\n");
}

TEST(UnsetTest, HoldsOnlyForTheExactWordFollowedByBlanks) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    bool unset;
  };
  // Only "Unset" at the very start, spelled with this case and followed by nothing but blanks,
  // holds. A tab, a NUL, a leading blank or a longer word all fail.
  const Case cases[] = {
      {"Unset", true},   {"Unset    ", true}, {"unset", false},    {"UNSET", false},
      {" Unset", false}, {"Unset\t", false},  {"Unset\0"s, false}, {"Unsettled", false},
      {"Unse", false},   {"Unset x", false},  {"", false},
  };
  for (const auto& c : cases) {
    char field[kFolderWidth];
    // setfield places the line into a kFolderWidth field, so isunset sees a fixed-width field and
    // not a string.
    setfield(field, kFolderWidth, c.line);
    EXPECT_EQ(isunset(field), c.unset) << '"' << c.line << '"';
  }
}

TEST_F(SettingsTest, ReadsTheDriveAndTheProjectFolder) {
  // Lines after the second line of the installation file, and after the first line of the
  // current-folder file, are not read.
  ScratchFolder::write(kInstallFile, "C:\\SUITE\r\nD:\r\nmore\r\n");
  ScratchFolder::write(kCurrentFile, "C:\\work\\proj\nother\n");
  char folder[kFolderWidth];
  readsettings(folder);
  EXPECT_EQ(std::string(cdrv.drive, kDriveWidth), "C:");
  EXPECT_EQ(std::string(cdrv.second, kDriveWidth), "D:");
  EXPECT_EQ(std::string(folder, kFolderWidth), padded("C:\\work\\proj", kFolderWidth));
}

TEST_F(SettingsTest, AShortDriveLineKeepsItsBlankInTheComposedPath) {
  // The first line "X" gives the drive field "X ", and the current-folder path is built from that
  // field with its blank kept. The empty second line gives "  ".
  ScratchFolder::write(kInstallFile, "X\r\n\r\n");
  ScratchFolder::write("X \\dremy\\vesk\\CURDIR.INI", "Unset\r\n");
  char folder[kFolderWidth];
  readsettings(folder);
  EXPECT_EQ(currentfolderpath(), "X \\dremy\\vesk\\CURDIR.INI");
  EXPECT_EQ(std::string(cdrv.second, kDriveWidth), "  ");
  EXPECT_TRUE(isunset(folder));
}

TEST_F(SettingsTest, UnsetWithAnyLineEndOrTrailingBlanksIsUnset) {
  // CR LF, LF with trailing blanks, and no line end at all all give an Unset field.
  for (const char* line : {"Unset\r\n", "Unset   \n", "Unset"}) {
    ScratchFolder::write(kInstallFile, "C:\r\nD:\r\n");
    ScratchFolder::write(kCurrentFile, line);
    char folder[kFolderWidth];
    readsettings(folder);
    EXPECT_TRUE(isunset(folder)) << line;
  }
}

// The three diagnostic lines: the place, the place with the file, the reason.
std::string diagnostic(int unit, const char* path, const std::string& reason) {
  // The dot is escaped because the place is a regular expression; [0-9]+ accepts any line number.
  // The pattern is anchored at both ends, so stray output on standard error fails the match.
  std::string place = "At rumel/settings\\.cc:[0-9]+";
  std::string pattern =
      "^" + place + " in readsettings\n" + place + ": file " + std::to_string(unit);
  // In the cases below, the path appears only when the file opened and then failed while being
  // read; a failed open gives nullptr. literally escapes the backslashes in the Windows names.
  if (path != nullptr) pattern += literally(std::string(", '") + path + "'");
  return pattern + "\n" + literally("Runtime error: " + reason) + "\n$";
}

TEST_F(SettingsTest, AFailingFileEndsTheProcessWithItsDiagnostic) {
  struct Case {
    const char* name;
    const char* install;  // nullptr: no such file
    const char* current;
    std::string expected;
  };
  const std::string missinginstall = "File 'C:\\QOR\\NUDA.INI' does not exist";
  // Unit 20 is the installation file and unit 21 the current-folder file. A one-line installation
  // file fails on its second read.
  const Case cases[] = {
      {"no installation file", nullptr, "C:\\p\r\n", diagnostic(20, nullptr, missinginstall)},
      {"empty installation file", "", "C:\\p\r\n", diagnostic(20, kInstallFile, "End of file")},
      {"one-line installation file", "C:\r\n", "C:\\p\r\n",
       diagnostic(20, kInstallFile, "End of file")},
      {"no current-folder file", "C:\r\nD:\r\n", nullptr,
       diagnostic(21, nullptr, "File 'C:\\dremy\\vesk\\CURDIR.INI' does not exist")},
      {"empty current-folder file", "C:\r\nD:\r\n", "",
       diagnostic(21, kCurrentFile, "End of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scratch folder lasts for the whole loop, so files from an earlier case are removed
    // first.
    std::filesystem::remove(kInstallFile);
    std::filesystem::remove(kCurrentFile);
    if (c.install != nullptr) ScratchFolder::write(kInstallFile, c.install);
    if (c.current != nullptr) ScratchFolder::write(kCurrentFile, c.current);
    char folder[kFolderWidth];
    // EXPECT_EXIT runs readsettings in a child process and matches its standard error with the
    // pattern, after checking exit status 2.
    EXPECT_EXIT(readsettings(folder), ExitedWithCode(2), c.expected);
    // The files exist exactly as written, so a failing run never creates a missing file.
    EXPECT_EQ(std::filesystem::exists(kInstallFile), c.install != nullptr);
    EXPECT_EQ(std::filesystem::exists(kCurrentFile), c.current != nullptr);
  }
}

// Reached only when the platform itself grants writing alone. Wine cannot show
// it: there, a file that grants an ordinary account only writing refuses even
// an open for writing, so no Windows-side test reaches this branch. On the host
// the reader's open is the platform's own; the run is an ordinary account's,
// since root may open any file in any way.
TEST_F(SettingsTest, AFileThatGrantsOnlyWritingEndsTheRunAsOpenedForWriting) {
  // The run needs root only to switch to the test account, because root itself would be allowed to
  // read the file.
  if (geteuid() != 0) GTEST_SKIP() << "only root can become the test account " RUMEL_TEST_ACCOUNT;
  const passwd* account = getpwnam(RUMEL_TEST_ACCOUNT);
  if (account == nullptr) {
    GTEST_SKIP() << "no account " RUMEL_TEST_ACCOUNT ": scripts/setup makes it";
  }
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  constexpr char kLines[] = "C:\r\nD:\r\n";
  // The file grants writing to its owner, its group and everyone else, and reading to no one.
  constexpr mode_t kWriteOnly = S_IWUSR | S_IWGRP | S_IWOTH;
  // The owner keeps full rights on the folder, while group and others may only pass through it, so
  // the account can reach the file by its name.
  constexpr mode_t kPassThrough = S_IRWXU | S_IXGRP | S_IXOTH;
  // Exit status 3 separates a failed account switch from the expected status 2.
  constexpr int kCannotBecomeAccount = 3;
  ScratchFolder::write(kInstallFile, kLines);
  ASSERT_EQ(chmod(kInstallFile, kWriteOnly), 0);
  ASSERT_EQ(chmod(".", kPassThrough), 0);
  char folder[kFolderWidth];
  EXPECT_EXIT(
      {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
          std::_Exit(kCannotBecomeAccount);
        }
        readsettings(folder);
      },
      ExitedWithCode(2), diagnostic(20, kInstallFile, "Cannot read from file opened for WRITE"));
  // The file keeps its lines, so the open for writing changed nothing.
  EXPECT_EQ(ScratchFolder::read(kInstallFile), kLines);
}

TEST_F(SettingsTest, AFolderInTheFilesPlaceIsReportedAsAFolder) {
  // A folder under the installation file's name makes the open fail with "is a directory", so no
  // path part appears.
  std::filesystem::create_directory(kInstallFile);
  char folder[kFolderWidth];
  EXPECT_EXIT(readsettings(folder), ExitedWithCode(2),
              diagnostic(20, nullptr, "'C:\\QOR\\NUDA.INI' is a directory"));
}

}  // namespace
