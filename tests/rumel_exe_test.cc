// The whole launcher on a C: drive laid out for each test: the settings files,
// the installed programs (stand-ins that log how they ran), a project folder
// and the folder the launcher starts in.
#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine-fixture.h"

namespace {

using wine::exists;
using wine::isfile;
using wine::join;
using wine::makefile;
using wine::makefolder;
using wine::readfile;

constexpr char kRoot[] = "C:\\";
constexpr char kWork[] = "C:\\rumeltest";
constexpr char kProject[] = "C:\\rumeltest\\project";
constexpr char kStart[] = "C:\\rumeltest\\start";
constexpr char kBeside[] = "C:\\rumeltest\\bin";
constexpr char kLog[] = "C:\\rumeltest\\standin.log";
constexpr char kOut[] = "C:\\rumeltest\\stdout.txt";
constexpr char kErr[] = "C:\\rumeltest\\stderr.txt";

constexpr char kInstallFolder[] = "C:\\QOR";
constexpr char kInstallSettings[] = "C:\\QOR\\NUDA.INI";
constexpr char kSuiteFolder[] = "C:\\dremy";
constexpr char kSettingsFolder[] = "C:\\dremy\\vesk";
constexpr char kCurrentFolderFile[] = "C:\\dremy\\vesk\\CURDIR.INI";
constexpr char kProgramFolder[] = "C:\\DREMY\\VESK\\PROGS";

// What a DACL grants the account: nothing at all; reading (and, for a folder,
// listing but not searching); reading and running (and searching).
constexpr DWORD kNothing = 0;
constexpr DWORD kReading = FILE_GENERIC_READ;
constexpr DWORD kReadingAndRunning = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

constexpr ULONGLONG kOneHour = 36000000000;  // in FILETIME ticks of 100 ns

constexpr DWORD kDoneStatus = 0;
constexpr DWORD kFailedStatus = 2;
// A settings file's failure: two lines of place, then the reason.
constexpr std::size_t kDiagnosticLines = 3;

constexpr char kInstallLines[] = "C:\r\nXY\r\n";
constexpr char kSentinelBytes[] = "sentinel";
constexpr char kOldBytes[] = "old";

// How STARTUPINFO asks for a window started hidden and for one shown normally.
constexpr char kShowHidden[] = "0";
constexpr char kShowNormal[] = "1";

// Long enough that the launcher has ended before the third program does.
constexpr char kThirdProgramSleepMs[] = "1500";

struct Program {
  const char* name;       // as the stand-in logs it
  const char* built;      // the stand-in's file in the build tree
  const char* installed;  // its name in the program folder and in the project folder
  const char* command;    // the command line it must get
};

constexpr Program kFirst{"REDADUV", "redaduv.exe", "redaduv.EXE", "REDADUV.EXE"};
constexpr Program kSecond{"R7EVAVEV", "R7EVAVEV.exe", "R7EVAVEV.EXE", "R7EVAVEV.EXE"};
constexpr Program kThird{"MYROK", "myrok.exe", "myrok.EXE", "MYROK.EXE"};
// The suite's programs in the order of the run.
constexpr Program kSuite[] = {kFirst, kSecond, kThird};

// Files that no run may touch: at the root of C: and in the folder the launcher starts in.
const std::vector<std::string> kSentinels = {"C:\\sentinel.PRN",
                                             "C:\\sentinel.VSK",
                                             "C:\\sentinel.EER",
                                             "C:\\sentinel.EXE",
                                             "C:\\rumeltest\\start\\keep.PRN",
                                             "C:\\rumeltest\\start\\keep.VSK",
                                             "C:\\rumeltest\\start\\keep.EER",
                                             "C:\\rumeltest\\start\\keep.EXE"};

// Files of an earlier run in the project folder: a normal run deletes them.
const std::vector<std::string> kResidue = {"old.PRN", "old.VSK", "old.EER", "old.EXE"};

std::string built(const Program& program) {
  return join(wine::fromunix(STANDINS_DIR), program.built);
}

// Whether the file holds the program's bytes (compared quietly: a failure
// would otherwise print a whole program).
bool holds(const std::string& path, const Program& program) {
  const std::optional<std::string> bytes = readfile(path);
  return bytes.has_value() && bytes == readfile(built(program));
}

bool sametext(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// A file as a run must leave it: its bytes and its modification time.
struct FileState {
  std::string path;
  std::optional<std::string> bytes;
  ULONGLONG written = 0;
};

FileState state(const std::string& path) {
  FileState file{path, std::nullopt, 0};
  if (!isfile(path)) return file;
  file.bytes = readfile(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    file.written = wine::ticks(data.ftLastWriteTime);
  }
  return file;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clean();
    for (const char* folder :
         {kWork, kProject, kStart, kInstallFolder, kSuiteFolder, kSettingsFolder, kProgramFolder}) {
      ASSERT_TRUE(makefolder(folder)) << folder;
    }
    ASSERT_TRUE(makefile(kInstallSettings, kInstallLines));
    setcurrentfolder(std::string(kProject) + "\r\n");
    for (const Program& program : kSuite) {
      ASSERT_TRUE(
          CopyFileA(built(program).c_str(), join(kProgramFolder, program.installed).c_str(), FALSE))
          << program.built;
    }
    for (const std::string& sentinel : kSentinels) {
      ASSERT_TRUE(makefile(sentinel, kSentinelBytes)) << sentinel;
    }
    leaveresidue(kProject);
    SetEnvironmentVariableA("TKDEBUG", nullptr);
    setvariable("STANDIN_LOG", kLog);
  }

  void TearDown() override {
    for (const std::string& variable : variables) {
      SetEnvironmentVariableA(variable.c_str(), nullptr);
    }
    clean();
  }

  static void clean() {
    std::vector<std::string> leftovers = {kWork, kInstallFolder, kSuiteFolder};
    leftovers.insert(leftovers.end(), kSentinels.begin(), kSentinels.end());
    for (const std::string& path : leftovers) {
      EXPECT_TRUE(wine::removetree(path)) << "cannot remove " << path;
    }
  }

  void setvariable(const std::string& variable, const std::string& value) {
    SetEnvironmentVariableA(variable.c_str(), value.c_str());
    variables.push_back(variable);
  }

  static void setcurrentfolder(std::string_view line1) {
    ASSERT_TRUE(makefile(kCurrentFolderFile, line1));
  }

  static void leaveresidue(const std::string& folder) {
    for (const std::string& name : kResidue) ASSERT_TRUE(makefile(join(folder, name), kOldBytes));
  }

  // Nothing was copied into the project folder and nothing was deleted there.
  static void expectprojectuntouched() {
    for (const std::string& name : kResidue) {
      EXPECT_TRUE(exists(join(kProject, name))) << name << " was deleted";
    }
    for (const Program& program : kSuite) {
      EXPECT_FALSE(exists(join(kProject, program.installed))) << program.installed << " copied";
    }
  }

  // Runs the launcher from the start folder and waits for every program it
  // started. Whatever the run does, the settings files, the sentinels and the
  // root of C: must come out of it as they went in.
  void launch(const std::string& launcher = wine::fromunix(RUMEL_EXE)) {
    std::vector<FileState> watched;
    for (const char* settings : {kInstallSettings, kCurrentFolderFile}) {
      watched.push_back(state(settings));
    }
    for (const std::string& sentinel : kSentinels) watched.push_back(state(sentinel));
    const std::vector<std::string> root = wine::names(kRoot);

    finished = wine::run(launcher, kStart, kOut, kErr);
    ASSERT_TRUE(finished.ended) << "the launcher did not start or did not end";
    EXPECT_TRUE(finished.settled) << "a program started by the launcher did not end";
    log = wine::Log(readfile(kLog).value_or(""));
    EXPECT_TRUE(log.unreadable.empty()) << log.unreadable.front();

    for (const FileState& before : watched) {
      const FileState after = state(before.path);
      EXPECT_EQ(after.bytes, before.bytes) << before.path << " changed";
      EXPECT_EQ(after.written, before.written) << before.path << " was written";
    }
    EXPECT_EQ(wine::names(kRoot), root) << "the root of C: changed";
  }

  // The launcher ran the first two programs and, when `third`, the third.
  void expectran(bool third) const {
    EXPECT_NE(log.started(kFirst.name), nullptr);
    EXPECT_NE(log.started(kSecond.name), nullptr);
    EXPECT_EQ(log.started(kThird.name) != nullptr, third);
  }

  void expectnothingran() const { EXPECT_TRUE(log.events.empty()); }

  // The run ended on a settings file, for this reason, before it did anything.
  void expectsettingsfailure(const std::string& reason) const {
    EXPECT_EQ(finished.status, kFailedStatus);
    EXPECT_EQ(finished.out, "");
    expectnothingran();
    expectprojectuntouched();
    const std::vector<std::string> diagnostic = wine::lines(finished.err);
    ASSERT_EQ(diagnostic.size(), kDiagnosticLines) << finished.err;
    EXPECT_EQ(diagnostic.back(), "Runtime error: " + reason);
  }

  // What the stand-in logged at the program's start or end. A program that did
  // not get there fails the test, which reads blank fields on instead of crashing.
  const wine::Start& startof(const Program& program) const {
    static const wine::Start kNever;
    const wine::Start* start = log.started(program.name);
    if (start != nullptr) return *start;
    ADD_FAILURE() << program.name << " never started";
    return kNever;
  }
  const wine::End& endof(const Program& program) const {
    static const wine::End kNever;
    const wine::End* end = log.ended(program.name);
    if (end != nullptr) return *end;
    ADD_FAILURE() << program.name << " never ended";
    return kNever;
  }

  // Each program ran from its copy in the folder, with the folder as its own.
  void expectranfrom(const std::string& folder) const {
    for (const Program& program : kSuite) {
      SCOPED_TRACE(program.name);
      const wine::Start& start = startof(program);
      EXPECT_TRUE(sametext(start.folder, folder)) << start.folder;
      EXPECT_TRUE(sametext(start.module, join(folder, program.installed))) << start.module;
    }
  }

  std::vector<std::string> variables;
  wine::Finished finished;
  wine::Log log{""};
};

// ---------------------------------------------------------------------------
// Settings files

struct SettingsFailureCase {
  const char* label;
  const char* install;  // nullptr: no file
  bool installfolder;   // a folder in the file's place
  const char* current;  // nullptr: no file
  const char* reason;
};

void PrintTo(const SettingsFailureCase& c, std::ostream* out) { *out << c.label; }

class SettingsFailureTest : public LauncherTest,
                            public ::testing::WithParamInterface<SettingsFailureCase> {};

TEST_P(SettingsFailureTest, EndsWithStatus2AndTheReasonBeforeAnythingRuns) {
  const SettingsFailureCase& c = GetParam();
  ASSERT_TRUE(wine::removetree(kInstallSettings));
  if (c.installfolder) {
    ASSERT_TRUE(makefolder(kInstallSettings));
  } else if (c.install != nullptr) {
    ASSERT_TRUE(makefile(kInstallSettings, c.install));
  }
  ASSERT_TRUE(wine::removetree(kCurrentFolderFile));
  if (c.current != nullptr) setcurrentfolder(c.current);

  launch();
  expectsettingsfailure(c.reason);
}

const SettingsFailureCase kSettingsFailures[] = {
    {"NoInstallSettings", nullptr, false, "C:\\rumeltest\\project\r\n",
     "File 'C:\\QOR\\NUDA.INI' does not exist"},
    {"EmptyInstallSettings", "", false, "C:\\rumeltest\\project\r\n", "End of file"},
    {"InstallSettingsOfOneLine", "C:\r\n", false, "C:\\rumeltest\\project\r\n", "End of file"},
    {"InstallSettingsOfOneLineWithoutLineEnd", "C:", false, "C:\\rumeltest\\project\r\n",
     "End of file"},
    {"FolderInPlaceOfInstallSettings", nullptr, true, "C:\\rumeltest\\project\r\n",
     "Permission denied trying to open file 'C:\\QOR\\NUDA.INI'"},
    {"NoCurrentFolderFile", kInstallLines, false, nullptr,
     "File 'C:\\dremy\\vesk\\CURDIR.INI' does not exist"},
    {"CurrentFolderPathTakesTheFirstTwoCharacters", "c:\\QOR\\elsewhere\r\nXY\r\n", false, nullptr,
     "File 'c:\\dremy\\vesk\\CURDIR.INI' does not exist"},
    {"EmptyCurrentFolderFile", kInstallLines, false, "", "End of file"},
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFailureTest, ::testing::ValuesIn(kSettingsFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// A settings file made read-only in one of the two ways Windows has: the
// attribute, or a DACL that grants the account reading only.
struct ReadOnlyCase {
  const char* label;
  const char* path;
  bool byattribute;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.label; }

class ReadOnlySettingsTest : public LauncherTest,
                             public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlySettingsTest, IsReadThroughAnOpenForReading) {
  const ReadOnlyCase& c = GetParam();
  std::optional<wine::Limit> limit;
  if (c.byattribute) {
    ASSERT_TRUE(SetFileAttributesA(c.path, FILE_ATTRIBUTE_READONLY));
  } else {
    limit.emplace(c.path, kReading);
    ASSERT_TRUE(limit->applied());
  }
  {
    // Only a refused read-write open makes the run go through the open for reading.
    wine::Handle readwrite(CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    ASSERT_FALSE(readwrite.valid()) << "a read-write open of " << c.path << " is allowed";
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  EXPECT_EQ(finished.err, "");
  expectran(true);
  expectranfrom(kProject);
}

const ReadOnlyCase kReadOnlyCases[] = {
    {"InstallSettingsMarkedReadOnly", kInstallSettings, true},
    {"CurrentFolderFileMarkedReadOnly", kCurrentFolderFile, true},
    {"InstallSettingsGrantingOnlyReading", kInstallSettings, false},
    {"CurrentFolderFileGrantingOnlyReading", kCurrentFolderFile, false},
};

INSTANTIATE_TEST_SUITE_P(Settings, ReadOnlySettingsTest, ::testing::ValuesIn(kReadOnlyCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A settings file that the account may not read, or that lies in a folder it
// may list but not search. The diagnostic names the path as the run opened it.
struct UnreadableCase {
  const char* label;
  const char* install;  // the installation settings file's bytes
  const char* limited;  // the file or folder that grants too little
  DWORD granted;
  const char* opened;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

class UnreadableSettingsTest : public LauncherTest,
                               public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSettingsTest, EndsWithStatus2AndPermissionDenied) {
  const UnreadableCase& c = GetParam();
  ASSERT_TRUE(makefile(kInstallSettings, c.install));
  wine::Limit limit(c.limited, c.granted);
  ASSERT_TRUE(limit.applied());
  launch();
  expectsettingsfailure(std::string("Permission denied trying to open file '") + c.opened + "'");
}

const UnreadableCase kUnreadableCases[] = {
    {"InstallSettingsGrantingNothing", kInstallLines, kInstallSettings, kNothing, kInstallSettings},
    {"InstallSettingsInAFolderThatCannotBeSearched", kInstallLines, kInstallFolder, kReading,
     kInstallSettings},
    {"CurrentFolderFileGrantingNothing", kInstallLines, kCurrentFolderFile, kNothing,
     kCurrentFolderFile},
    {"CurrentFolderFileInAFolderThatCannotBeSearched", "c:\r\nXY\r\n", kSettingsFolder, kReading,
     "c:\\dremy\\vesk\\CURDIR.INI"},
};

INSTANTIATE_TEST_SUITE_P(Settings, UnreadableSettingsTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Byte 26 ends a file read in text mode: the settings files are read as bytes.
class ControlBytesTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ControlBytesTest, InTheInstallSettingsAreDataAndTheRunGoesOn) {
  ASSERT_TRUE(makefile(kInstallSettings, GetParam()));
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  EXPECT_EQ(finished.err, "");
  expectran(true);
}

INSTANTIATE_TEST_SUITE_P(Settings, ControlBytesTest,
                         ::testing::Values("C:\x1a\x01\x7f\x1a\r\nXY\r\n", "C:\r\n\x1a\x1a\r\n"));

// ---------------------------------------------------------------------------
// "Unset", and project folders that the run refuses

class UnsetTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsetTest, EndsQuietlyWithStatus0AndDoesNothing) {
  setcurrentfolder(GetParam());
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err, "");
  expectnothingran();
  expectprojectuntouched();
}

INSTANTIATE_TEST_SUITE_P(Settings, UnsetTest,
                         ::testing::Values("Unset", "Unset   ", "Unset\r\n", "Unset   \r\n"));

class EmptyProjectFolderTest : public LauncherTest,
                               public ::testing::WithParamInterface<std::string> {};

TEST_P(EmptyProjectFolderTest, EndsWithStatus2AndCopiesRunsAndDeletesNothing) {
  setcurrentfolder(GetParam());
  launch();
  EXPECT_EQ(finished.status, kFailedStatus);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(wine::lines(finished.err),
            std::vector<std::string>{
                "rumel: no project folder is named in 'C:\\dremy\\vesk\\CURDIR.INI'"});
  expectnothingran();
  expectprojectuntouched();
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Settings, EmptyProjectFolderTest,
                         ::testing::Values("\r\n"s, "   \r\n"s, " \0 \0\r\n"s, "    "s));

class UnusableProjectFolderTest : public LauncherTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableProjectFolderTest, EndsWithStatus2BeforeAnyCopy) {
  const std::string folder = GetParam();
  ASSERT_TRUE(makefile(join(kWork, "afile"), kOldBytes));
  setcurrentfolder(folder + "\r\n");
  launch();
  EXPECT_EQ(finished.status, kFailedStatus);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(wine::lines(finished.err),
            std::vector<std::string>{"rumel: cannot use the project folder '" + folder + "'"});
  expectnothingran();
  expectprojectuntouched();
}

// The last two hold byte 26: read in text mode, they would end there and name
// no project, or the project folder itself.
INSTANTIATE_TEST_SUITE_P(Settings, UnusableProjectFolderTest,
                         ::testing::Values("C:\\rumeltest\\nowhere", "C:\\rumeltest\\afile",
                                           "Q:\\nowhere", "C:", "C:\\rumeltest\\project\t", "unset",
                                           " Unset", "Unset\t", "Unset\x1a",
                                           "C:\\rumeltest\\project\x1a\x01\x7f"));

TEST_F(LauncherTest, RefusesAProjectFolderThatCannotBeEntered) {
  {
    wine::Limit limit(kProject, kNothing);
    ASSERT_TRUE(limit.applied());
    launch();
  }
  EXPECT_EQ(finished.status, kFailedStatus);
  EXPECT_EQ(finished.out, "");
  // The look that compares the folder with itself already cannot open it.
  EXPECT_EQ(
      wine::lines(finished.err),
      std::vector<std::string>{"rumel: cannot use the project folder 'C:\\rumeltest\\project'"});
  expectnothingran();
  expectprojectuntouched();
}

// ---------------------------------------------------------------------------
// A normal run

TEST_F(LauncherTest, RunsTheCopiesInOrderFromTheProjectFolder) {
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err, "");
  const std::vector<std::string> order = {"start REDADUV", "end REDADUV", "start R7EVAVEV",
                                          "end R7EVAVEV",  "start MYROK", "end MYROK"};
  ASSERT_EQ(log.events, order);
  for (const Program& program : kSuite) {
    EXPECT_EQ(startof(program).command, program.command) << program.name;
  }
  expectranfrom(kProject);
  EXPECT_EQ(startof(kFirst).show, kShowHidden);
  EXPECT_EQ(startof(kSecond).show, kShowHidden);
  EXPECT_EQ(startof(kThird).show, kShowNormal);
  EXPECT_GE(startof(kSecond).time, endof(kFirst).time);
  EXPECT_GE(startof(kThird).time, endof(kSecond).time);
}

TEST_F(LauncherTest, DoesNotWaitForTheThirdProgramWhoseFileStays) {
  setvariable("STANDIN_MYROK_SLEEP_MS", kThirdProgramSleepMs);
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  ASSERT_NE(log.ended(kThird.name), nullptr);
  EXPECT_GT(log.ended(kThird.name)->time, finished.endseen) << "the launcher waited for MYROK";
  // In use while the deletions ran; every other program file went.
  EXPECT_EQ(wine::names(kProject), std::vector<std::string>{kThird.installed});
}

TEST_F(LauncherTest, CopiesKeepTheirInstalledNamesAndContents) {
  // Read-only programs give read-only copies, which the deletions leave for inspection.
  for (const Program& program : kSuite) {
    ASSERT_TRUE(SetFileAttributesA(join(kProgramFolder, program.installed).c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  }
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  EXPECT_EQ(wine::names(kProject),
            (std::vector<std::string>{kSecond.installed, kThird.installed, kFirst.installed}));
  for (const Program& program : kSuite) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(holds(join(kProject, program.installed), program));
    EXPECT_NE(wine::attributes(join(kProject, program.installed)) & FILE_ATTRIBUTE_READONLY, 0u);
  }
}

TEST_F(LauncherTest, TakesARelativeProjectFolderFromTheStartFolder) {
  const std::string folder = join(kStart, "rel");
  ASSERT_TRUE(makefolder(folder));
  leaveresidue(folder);
  setcurrentfolder("rel\r\n");
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  expectranfrom(folder);
  for (const std::string& name : kResidue) EXPECT_FALSE(exists(join(folder, name))) << name;
  expectprojectuntouched();
}

TEST_F(LauncherTest, ProgramBesideTheLauncherRunsInsteadOfTheProjectCopy) {
  ASSERT_TRUE(makefolder(kBeside));
  const std::string launcher = join(kBeside, "rumel.exe");
  ASSERT_TRUE(CopyFileA(wine::fromunix(RUMEL_EXE).c_str(), launcher.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(built(kFirst).c_str(), join(kBeside, kFirst.command).c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(built(kThird).c_str(), join(kBeside, kThird.command).c_str(), FALSE));
  setvariable("STANDIN_MYROK_SLEEP_MS", kThirdProgramSleepMs);
  launch(launcher);
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  EXPECT_TRUE(sametext(startof(kFirst).module, join(kBeside, kFirst.command)));
  EXPECT_TRUE(sametext(startof(kSecond).module, join(kProject, kSecond.installed)));
  EXPECT_TRUE(sametext(startof(kThird).module, join(kBeside, kThird.command)));
  EXPECT_TRUE(sametext(startof(kThird).folder, kProject));
  // The project's copy of the third program is not in use, so it goes too.
  EXPECT_EQ(wine::names(kProject), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The "*.K7D" files that hold the third program back

struct Entry {
  const char* name;
  DWORD attributes;  // FILE_ATTRIBUTE_DIRECTORY: a folder
};

struct HoldCase {
  const char* label;
  std::vector<Entry> entries;  // in the project folder before the run
  const char* made;            // made by the second program; nullptr: none
  bool thirdruns;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.label; }

class HoldTest : public LauncherTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, StartsTheThirdProgramOnlyWithoutAVisibleK7DFile) {
  const HoldCase& c = GetParam();
  for (const Entry& entry : c.entries) {
    const std::string path = join(kProject, entry.name);
    if (entry.attributes == FILE_ATTRIBUTE_DIRECTORY) {
      ASSERT_TRUE(makefolder(path));
    } else {
      ASSERT_TRUE(makefile(path, "", entry.attributes));
    }
  }
  if (c.made != nullptr) setvariable("STANDIN_R7EVAVEV_K7D", c.made);
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(c.thirdruns);
  for (const Entry& entry : c.entries) {
    EXPECT_TRUE(exists(join(kProject, entry.name))) << entry.name;
  }
  if (c.made != nullptr) {
    EXPECT_TRUE(isfile(join(kProject, c.made)));
  }
}

std::vector<Entry> tenfiles() {
  static const char* const kNames[] = {"n0.K7D", "n1.K7D", "n2.K7D", "n3.K7D", "n4.K7D",
                                       "n5.K7D", "n6.K7D", "n7.K7D", "n8.K7D", "n9.K7D"};
  std::vector<Entry> entries;
  for (const char* name : kNames) entries.push_back({name, FILE_ATTRIBUTE_NORMAL});
  return entries;
}

const HoldCase kHoldCases[] = {
    {"NoK7DFile", {}, nullptr, true},
    {"MadeByTheSecondProgram", {}, "made.K7D", false},
    {"LeftFromAnEarlierRun", {{"old.K7D", FILE_ATTRIBUTE_NORMAL}}, nullptr, false},
    {"InOtherLetterCase", {{"old.k7d", FILE_ATTRIBUTE_NORMAL}}, nullptr, false},
    {"TenFiles", tenfiles(), nullptr, false},
    {"OnlyHiddenFiles",
     {{"h1.K7D", FILE_ATTRIBUTE_HIDDEN}, {"h2.K7D", FILE_ATTRIBUTE_HIDDEN}},
     nullptr,
     true},
    {"OnlyAFolder", {{"x.K7D", FILE_ATTRIBUTE_DIRECTORY}}, nullptr, true},
    {"NamedOutsideTheCodePage", {{"\u0436.K7D", FILE_ATTRIBUTE_NORMAL}}, nullptr, false},
    {"LongerExtensionMatchingThroughTheShortName",
     {{"a.k7dxyz", FILE_ATTRIBUTE_NORMAL}},
     nullptr,
     false},
};

INSTANTIATE_TEST_SUITE_P(Run, HoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Deletions

TEST_F(LauncherTest, DeletesTheFourKindsInTheProjectFolderOnly) {
  struct Planted {
    const char* name;
    DWORD attributes;
    bool deleted;
  };
  const Planted planted[] = {
      {"a.PRN", FILE_ATTRIBUTE_NORMAL, true},
      {"b.VSK", FILE_ATTRIBUTE_NORMAL, true},
      {"c.EER", FILE_ATTRIBUTE_NORMAL, true},
      {"d.EXE", FILE_ATTRIBUTE_NORMAL, true},
      {"lower.prn", FILE_ATTRIBUTE_NORMAL, true},
      {"Mixed.Exe", FILE_ATTRIBUTE_NORMAL, true},
      {"hidden.PRN", FILE_ATTRIBUTE_HIDDEN, true},
      {"hidden.EXE", FILE_ATTRIBUTE_HIDDEN, true},
      {"system.VSK", FILE_ATTRIBUTE_SYSTEM, true},
      {"readonly.EER", FILE_ATTRIBUTE_READONLY, false},
      {"readonly.EXE", FILE_ATTRIBUTE_READONLY, false},
      {"other.TXT", FILE_ATTRIBUTE_NORMAL, false},
      {"folder.PRN", FILE_ATTRIBUTE_DIRECTORY, false},
      {"sub", FILE_ATTRIBUTE_DIRECTORY, false},
      {"sub\\inner.PRN", FILE_ATTRIBUTE_NORMAL, false},
      {"sub\\inner.EXE", FILE_ATTRIBUTE_NORMAL, false},
  };
  for (const Planted& file : planted) {
    const std::string path = join(kProject, file.name);
    if (file.attributes == FILE_ATTRIBUTE_DIRECTORY) {
      ASSERT_TRUE(makefolder(path)) << file.name;
    } else {
      ASSERT_TRUE(makefile(path, kOldBytes, file.attributes)) << file.name;
    }
  }
  setvariable("STANDIN_MYROK_SLEEP_MS", kThirdProgramSleepMs);
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  for (const Planted& file : planted) {
    EXPECT_NE(exists(join(kProject, file.name)), file.deleted) << file.name;
  }
  for (const std::string& name : kResidue) EXPECT_FALSE(exists(join(kProject, name))) << name;
  EXPECT_FALSE(exists(join(kProject, kFirst.installed)));
  EXPECT_FALSE(exists(join(kProject, kSecond.installed)));
  EXPECT_TRUE(exists(join(kProject, kThird.installed))) << "deleted while it ran";
}

TEST_F(LauncherTest, DeletesMatchesNamedOutsideTheCodePageByTheirOwnNames) {
  const char* const deleted[] = {"\u0436.PRN", "\u0101.VSK", "\u0436\u0101.EER", "\u0436.EXE"};
  for (const char* name : deleted) ASSERT_TRUE(makefile(join(kProject, name), kOldBytes)) << name;
  // The best-fit twin of "\u0101.VSK": read-only, so only a deletion by the wrong name removes it.
  ASSERT_TRUE(makefile(join(kProject, "a.VSK"), kOldBytes, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(makefile(join(kProject, "\u0436.TXT"), kOldBytes));
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  for (const char* name : deleted) EXPECT_FALSE(exists(join(kProject, name))) << name;
  EXPECT_EQ(readfile(join(kProject, "a.VSK")), kOldBytes);
  EXPECT_EQ(readfile(join(kProject, "\u0436.TXT")), kOldBytes);
}

// Files of the folder whose names, turned into the code page with best fit,
// are paths to the settings files, an installed program, the start folder,
// the folder above and the root: a deletion by such a path would act there.
std::vector<std::string> disguisedpaths() {
  using namespace wine;
  const std::string up = "..";
  const std::string stops = std::string(kFullwidthFullStop) + kFullwidthFullStop;
  const std::string drive = std::string("C") + kFullwidthColon;
  return {
      drive + kFullwidthReverseSolidus + "QOR" + kFullwidthReverseSolidus + "NUDA" +
          kFullwidthFullStop + "INI" + kFullwidthReverseSolidus + "x.PRN" +
          kFullwidthReverseSolidus + stops,
      drive + kFullwidthSolidus + "dremy" + kFullwidthSolidus + "vesk" + kFullwidthSolidus +
          "CURDIR" + kFullwidthFullStop + "INI" + kFullwidthSolidus + "x.VSK" + kFullwidthSolidus +
          stops,
      drive + kDivisionSlash + "DREMY" + kDivisionSlash + "VESK" + kDivisionSlash + "PROGS" +
          kDivisionSlash + "redaduv.EXE",
      up + kFullwidthReverseSolidus + "start" + kFullwidthReverseSolidus + "keep.PRN",
      stops + kFullwidthSolidus + "start" + kFullwidthSolidus + "keep.VSK",
      up + kDivisionSlash + "parent.EER",
      drive + kFullwidthReverseSolidus + "sentinel.EXE",
  };
}

class DisguisedNameTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DisguisedNameTest, ChangesNothingOutsideTheProjectFolder) {
  const std::string folder = GetParam();
  const std::string parent = join(kWork, "parent.EER");
  ASSERT_TRUE(makefile(parent, kSentinelBytes));
  for (const std::string& name : disguisedpaths()) {
    ASSERT_TRUE(makefile(join(folder, name), kOldBytes)) << name;
  }
  setcurrentfolder(folder + "\r\n");
  launch();  // checks the settings files, the start folder and the root
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  EXPECT_EQ(readfile(parent), kSentinelBytes);
  for (const Program& program : kSuite) {
    EXPECT_TRUE(holds(join(kProgramFolder, program.installed), program)) << program.name;
  }
  for (const std::string& name : disguisedpaths()) {
    // The program folder keeps every "*.EXE" file.
    const bool kept = folder == kProgramFolder && name.ends_with(".EXE");
    EXPECT_EQ(exists(join(folder, name)), kept) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Run, DisguisedNameTest, ::testing::Values(kProject, kProgramFolder));

struct KeptTargetCase {
  const char* label;
  DWORD attributes;
  bool staysafter;  // the deletions leave it
};

void PrintTo(const KeptTargetCase& c, std::ostream* out) { *out << c.label; }

class KeptTargetTest : public LauncherTest, public ::testing::WithParamInterface<KeptTargetCase> {};

TEST_P(KeptTargetTest, IsNotReplacedAndTheRunGoesOn) {
  const KeptTargetCase& c = GetParam();
  const std::string target = join(kProject, kFirst.installed);
  ASSERT_TRUE(makefile(target, kOldBytes, c.attributes));
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  // The old file is no program: had the copy replaced it, REDADUV would have run.
  EXPECT_EQ(log.started(kFirst.name), nullptr);
  EXPECT_NE(log.started(kSecond.name), nullptr);
  EXPECT_NE(log.started(kThird.name), nullptr);
  if (c.staysafter) {
    EXPECT_EQ(readfile(target), kOldBytes);
  } else {
    EXPECT_FALSE(exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(Run, KeptTargetTest,
                         ::testing::Values(KeptTargetCase{"ReadOnly", FILE_ATTRIBUTE_READONLY,
                                                          true},
                                           KeptTargetCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Sets a file's modification time.
bool setwritten(const std::string& path, ULONGLONG ticks) {
  wine::Handle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ULARGE_INTEGER value;
  value.QuadPart = ticks;
  FILETIME time{value.LowPart, value.HighPart};
  return file.valid() && SetFileTime(file.handle, nullptr, nullptr, &time);
}

TEST_F(LauncherTest, GoesOnInAProjectFolderWhoseFilesCannotBeReplacedOrDeleted) {
  // Copies of the programs left by an earlier run, older than the installed
  // ones: a copy that replaced one would give it the installed one's time.
  for (const Program& program : kSuite) {
    const std::string copy = join(kProject, program.installed);
    ASSERT_TRUE(CopyFileA(built(program).c_str(), copy.c_str(), FALSE)) << copy;
    ASSERT_TRUE(setwritten(copy, state(copy).written - kOneHour)) << copy;
  }
  const std::vector<std::string> names = wine::names(kProject);
  // The folder and everything in it grant the account reading and running only.
  std::vector<FileState> before;
  std::list<wine::Limit> limits;
  for (const std::string& name : names) {
    before.push_back(state(join(kProject, name)));
    limits.emplace_back(join(kProject, name), kReadingAndRunning);
    ASSERT_TRUE(limits.back().applied()) << name;
  }
  limits.emplace_back(kProject, kReadingAndRunning);
  ASSERT_TRUE(limits.back().applied());
  launch();
  limits.clear();

  EXPECT_EQ(finished.status, kDoneStatus);
  EXPECT_EQ(finished.err, "");
  expectran(true);
  expectranfrom(kProject);
  EXPECT_EQ(wine::names(kProject), names);
  for (const FileState& file : before) {
    const FileState after = state(file.path);
    EXPECT_EQ(after.bytes, file.bytes) << file.path << " changed";
    EXPECT_EQ(after.written, file.written) << file.path << " was written";
  }
}

// ---------------------------------------------------------------------------
// The program folder as the project folder

class ProgramFolderTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProgramFolderTest, RunsTheInstalledProgramsAndKeepsThem) {
  const std::string extra = join(kProgramFolder, "extra.EXE");
  ASSERT_TRUE(makefile(extra, kOldBytes));
  leaveresidue(kProgramFolder);
  setcurrentfolder(std::string(GetParam()) + "\r\n");
  launch();
  EXPECT_EQ(finished.status, kDoneStatus);
  expectran(true);
  expectranfrom(kProgramFolder);
  for (const Program& program : kSuite) {
    EXPECT_TRUE(holds(join(kProgramFolder, program.installed), program)) << program.name;
  }
  EXPECT_EQ(readfile(extra), kOldBytes);
  for (const std::string& name : kResidue) {
    EXPECT_EQ(exists(join(kProgramFolder, name)), name == "old.EXE") << name;
  }
  expectprojectuntouched();
}

INSTANTIATE_TEST_SUITE_P(Run, ProgramFolderTest,
                         ::testing::Values("c:\\dremy\\vesk\\progs",
                                           "C:\\DREMY\\VESK\\PROGS\\..\\PROGS"));

}  // namespace
