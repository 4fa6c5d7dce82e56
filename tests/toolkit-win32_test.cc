// The toolkit over the Windows API, driven against a scratch folder on C:.
// The program is also its own child: a copy of it named TKCHILD.EXE, started
// through IOsCommand, reports how it was started instead of running the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wine-fixture.h"
#include "toolkit/toolkit.h"

using namespace std::literals;

namespace {

// ischild compares the program's own base name with this name; a copy under it runs childmain
// instead of the tests.
constexpr char kChildName[] = "TKCHILD.EXE";
// These four variables are set by Child and read by childmain: the mode, the report path, and the
// names of the go and done events.
constexpr char kModeVariable[] = "TKTEST_MODE";
constexpr char kReportVariable[] = "TKTEST_REPORT";
constexpr char kGoVariable[] = "TKTEST_GO";
constexpr char kDoneVariable[] = "TKTEST_DONE";
// Cleared in SetUp and TearDown; only the LastError test sets it.
constexpr char kDebugVariable[] = "TKDEBUG";
// The main window tests look up the opened window by this class.
constexpr char kWindowClass[] = "ToolkitMainWindow";

// Child modes.
constexpr char kReportAtOnce[] = "report";
constexpr char kReportLate[] = "late";  // sleeps first: a caller that did not wait misses it
// Waits for the go event before reporting, so the child keeps running until the test releases it.
constexpr char kReportWhenReleased[] = "held";

// A caller that returns before this delay has passed finds no report yet.
constexpr DWORD kLateDelayMs = 1000;
// Bounds that keep a faulty toolkit from hanging the tests; no speed is measured.
constexpr DWORD kHeldBoundMs = 60000;
constexpr DWORD kAwaitBoundMs = 120000;
// A width or height of zero or below gives this share of the screen, as the MainWindow cases
// compute.
constexpr int kDefaultSizePercent = 80;
// The room for process ids passed to GetConsoleProcessList; the report records the count it
// returns.
constexpr DWORD kConsoleRoom = 16;

// GetCurrentDirectoryA returns the size it needs when the buffer is too small, so a length at or
// above the buffer size gives an empty string.
std::string currentfolder() {
  char folder[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  return std::string(folder, length < sizeof folder ? length : 0);
}

using wine::attributes;
using wine::exists;
using wine::readfile;
using wine::removetree;

// A failing ASSERT here ends only this helper; the calling test goes on.
void writefile(const std::string& path, std::string_view content) {
  ASSERT_TRUE(wine::makefile(path, content)) << path;
}

// Sets attributes and checks that the file system kept them.
void mark(const std::string& path, DWORD wanted) {
  ASSERT_TRUE(wine::setattributes(path, wanted)) << path << " " << GetLastError();
  if (wanted == FILE_ATTRIBUTE_NORMAL) return;  // reads back as no attribute at all
  ASSERT_EQ(attributes(path) & wanted, wanted) << path << ": attributes not kept";
}

// A path that fills the whole buffer may have been truncated, so it gives an empty string.
std::string ownprogram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, length < sizeof path ? length : 0);
}

// An unset variable, an empty one and one that is too long for MAX_PATH all give an empty string.
std::string variable(const char* name) {
  char value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

// Through the C runtime, so that getenv() and started programs both see it.
void setvariable(const char* name, const std::string& value) {
  // With an empty value, _putenv removes the variable; the Child destructor relies on this.
  _putenv((std::string(name) + "=" + value).c_str());
}

// ---- The child side ----

bool ischild() {
  const std::string program = ownprogram();
  const std::string name = program.substr(program.find_last_of('\\') + 1);
  // The comparison ignores case, so the copy is recognised under any spelling of its name.
  return _stricmp(name.c_str(), kChildName) == 0;
}

// The steps run in order: the optional sleep or wait, then the report, then the done event. Since
// done is set only after the report is closed, awaitend never reads a partial file. released is 1
// only when the go event arrived within kHeldBoundMs.
int childmain() {
  const std::string mode = variable(kModeVariable);
  bool released = false;
  if (mode == kReportLate) Sleep(kLateDelayMs);
  if (mode == kReportWhenReleased) {
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, variable(kGoVariable).c_str());
    if (go != nullptr) {
      released = WaitForSingleObject(go, kHeldBoundMs) == WAIT_OBJECT_0;
      CloseHandle(go);
    }
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  // fopen with "wb" writes no CR, so readreport's split on '\n' leaves clean values.
  FILE* report = std::fopen(variable(kReportVariable).c_str(), "wb");
  if (report != nullptr) {
    std::fprintf(report, "mode=%s\ncommandline=%s\nfolder=%s\nusesshow=%d\nshow=%u\n", mode.c_str(),
                 GetCommandLineA(), currentfolder().c_str(),
                 (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? 1 : 0,
                 static_cast<unsigned>(startup.wShowWindow));
    DWORD attached[kConsoleRoom];
    // A count of 1 means that this process is alone on its console, that is, it got a console of
    // its own.
    std::fprintf(report, "priority=%lu\nconsoleprocesses=%lu\n",
                 GetPriorityClass(GetCurrentProcess()),
                 GetConsoleProcessList(attached, kConsoleRoom));
    // The pid lets awaitend wait for the process itself to end.
    std::fprintf(report, "released=%d\npid=%lu\n", released ? 1 : 0, GetCurrentProcessId());
    std::fclose(report);
  }
  // SetEvent needs EVENT_MODIFY_STATE access to the event.
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, variable(kDoneVariable).c_str());
  if (done != nullptr) {
    SetEvent(done);
    CloseHandle(done);
  }
  return 0;
}

// ---- The test side ----

using Report = std::map<std::string, std::string>;

// Each '\n'-ended line is split at its first '='. For example, "pid=42\n" gives {"pid": "42"}.
// Lines without '=' are dropped, and a missing file gives an empty map.
Report readreport(const std::string& path) {
  Report report;
  const auto read = readfile(path);
  if (!read) return report;
  const std::string& content = *read;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return report;
}

// One child of this program: its mode, its report file and the events that
// hold and announce it. The destructor releases the child and waits for its
// end, so that its program file can be removed.
class Child {
 public:
  // The event names carry the test process's id, so concurrent runs of the program never share
  // events. Both events are manual-reset and start unsignalled. The variables are set before
  // IOsCommand, so the started child inherits them.
  Child(const std::string& folder, const char* mode) : report_(folder + "\\report.txt") {
    const std::string suffix = std::to_string(GetCurrentProcessId());
    const std::string goname = "tktest-go-" + suffix;
    const std::string donename = "tktest-done-" + suffix;
    go_ = CreateEventA(nullptr, TRUE, FALSE, goname.c_str());
    done_ = CreateEventA(nullptr, TRUE, FALSE, donename.c_str());
    setvariable(kModeVariable, mode);
    setvariable(kReportVariable, report_);
    setvariable(kGoVariable, goname);
    setvariable(kDoneVariable, donename);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // awaitend runs first, so the child has ended before the variables are cleared, the handles are
  // closed and TearDown removes TKCHILD.EXE, which cannot be deleted while it runs.
  ~Child() {
    awaitend();
    for (const char* name : {kModeVariable, kReportVariable, kGoVariable, kDoneVariable}) {
      setvariable(name, "");
    }
    CloseHandle(go_);
    CloseHandle(done_);
  }

  // True once the child has written its report, which a held child does only after release.
  bool reported() const { return exists(report_); }
  // The event is manual-reset, so it stays signalled for a child that reaches its wait later.
  void release() { SetEvent(go_); }
  // For a child that must not have been started: nothing to wait for.
  void forget() { ended_ = true; }

  // The report once the child has ended; empty when it never ran.
  Report awaitend() {
    // Releasing first keeps a held child from blocking the wait. A second call only reads the
    // report again.
    release();
    if (ended_) return readreport(report_);
    ended_ = true;
    // If done never arrives, the result is empty; ended_ is already set, so the destructor does
    // not wait again.
    if (WaitForSingleObject(done_, kAwaitBoundMs) != WAIT_OBJECT_0) return {};
    Report report = readreport(report_);
    // done is set before the process exits, and its program file stays in use until then, so the
    // wait also covers the process found by the reported pid. A missing pid gives 0, OpenProcess
    // fails and the wait is skipped.
    const DWORD pid = std::strtoul(report["pid"].c_str(), nullptr, 10);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
      WaitForSingleObject(process, kAwaitBoundMs);
      CloseHandle(process);
    }
    return report;
  }

 private:
  std::string report_;
  HANDLE go_;
  HANDLE done_;
  bool ended_ = false;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = currentfolder();
    // The folder name carries the process id; anything left under that name by an earlier run is
    // removed first.
    scratch_ = "C:\\tktest-" + std::to_string(GetCurrentProcessId());
    removetree(scratch_);
    ASSERT_TRUE(CreateDirectoryA(scratch_.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(SetCurrentDirectoryA(scratch_.c_str())) << GetLastError();
    // TKDEBUG is cleared before winitialise, matching the LastError capture, which sets the
    // variable and then calls winitialise.
    setvariable(kDebugVariable, "");
    winitialise(" ");
  }

  void TearDown() override {
    // The scratch folder is left before it is removed, because Windows will not remove a process's
    // current folder.
    SetCurrentDirectoryA(start_.c_str());
    removetree(scratch_);
    setvariable(kDebugVariable, "");
  }

  std::string path(const std::string& name) const { return scratch_ + "\\" + name; }

  void makefolder(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryA(path(name).c_str(), nullptr)) << name << " " << GetLastError();
  }

  void placechild() const {
    // FALSE lets CopyFileA overwrite a copy that is already there.
    ASSERT_TRUE(CopyFileA(ownprogram().c_str(), path(kChildName).c_str(), FALSE)) << GetLastError();
  }

  std::string start_;
  std::string scratch_;
};

// Only kErrorPlatform also requires a nonzero operating-system error code.
void expectfailed(std::int32_t error = kErrorPlatform) {
  EXPECT_EQ(ilasterror(), error);
  if (error == kErrorPlatform) {
    EXPECT_NE(ilastoserror(), 0u);
  }
}

void expectsucceeded() {
  EXPECT_EQ(ilasterror(), kErrorNone);
  EXPECT_EQ(ilastoserror(), 0u);
}

// ---- iactuallength ----

TEST(ActualLength, CountsUpToTheLastCharacterThatIsNeitherBlankNorNul) {
  const struct {
    std::string_view text;
    std::int32_t length;
  } cases[] = {
      {""sv, 0},       {"   "sv, 0},      {"\0\0"sv, 0},      {" \0 \0"sv, 0}, {"abc"sv, 3},
      {"abc   "sv, 3}, {"abc\0\0 "sv, 3}, {"abc \0 \0"sv, 3}, {"  ab"sv, 4},   {"ab\t"sv, 3},
      {"\t  "sv, 1},   {"a b  "sv, 3},    {"a\0b\0"sv, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iactuallength(c.text), c.length)
        << "text of " << c.text.size() << ": '" << std::string(c.text) << "'";
  }
}

TEST(ActualLength, CountsAFullWidthField) {
  // Over a full field of 120 characters, blanking the last one gives 119.
  std::string field(120, 'x');
  EXPECT_EQ(iactuallength(field), 120);
  field[119] = ' ';
  EXPECT_EQ(iactuallength(field), 119);
}

// ---- IOsCopyFile ----

using Copy = ToolkitTest;

TEST_F(Copy, CopiesToANewNameAndReplacesAnExistingFile) {
  // The source holds a NUL and a CR LF to check a byte-exact copy. The longer old target must come
  // out equal to the source, so it is replaced whole and not overwritten in part.
  writefile(path("src.bin"), "new\0content\r\n"sv);
  writefile(path("old.bin"), "old content that is longer");

  IOsCopyFile(path("src.bin"), path("new.bin"));
  expectsucceeded();
  EXPECT_EQ(readfile(path("new.bin")), "new\0content\r\n"sv);

  IOsCopyFile(path("src.bin"), path("old.bin"));
  expectsucceeded();
  EXPECT_EQ(readfile(path("old.bin")), "new\0content\r\n"sv);
  EXPECT_EQ(readfile(path("src.bin")), "new\0content\r\n"sv);
}

TEST_F(Copy, IgnoresTrailingBlanksOfBothTexts) {
  writefile(path("src.txt"), "data");
  // Trailing blanks are trimmed from both names.
  IOsCopyFile(path("src.txt") + "   ", path("dst.txt") + " ");
  expectsucceeded();
  EXPECT_EQ(readfile(path("dst.txt")), "data");
}

TEST_F(Copy, TakesRelativeNamesFromTheCurrentFolder) {
  makefolder("sub");
  writefile(path("src.txt"), "data");
  IOsCopyFile("src.txt", "sub\\dst.txt");
  expectsucceeded();
  EXPECT_EQ(readfile(path("sub\\dst.txt")), "data");
}

TEST_F(Copy, LeavesAFileCopiedOntoItselfIntact) {
  writefile(path("same.txt"), "keep me");
  // The cases name one file through the same text, a relative name, another case, a detour through
  // sub\.. and a mix of relative and full names. Each copy must fail and keep the contents, so the
  // check must compare files, not texts.
  const std::string cases[][2] = {
      {path("same.txt"), path("same.txt")}, {"same.txt", "same.txt"},
      {path("same.txt"), path("SAME.TXT")}, {path("same.txt"), scratch_ + "\\sub\\..\\same.txt"},
      {"same.txt", path("same.txt")},
  };
  // sub must exist for the sub\..\same.txt case to resolve.
  makefolder("sub");
  for (const auto& c : cases) {
    IOsCopyFile(c[0], c[1]);
    EXPECT_NE(ilasterror(), kErrorNone) << c[0] << " -> " << c[1];
    EXPECT_EQ(readfile(path("same.txt")), "keep me") << c[0] << " -> " << c[1];
  }
}

TEST_F(Copy, KeepsAnExistingReadOnlyOrHiddenTarget) {
  // Each attribute gets its own target, so one case's leftover attribute cannot affect the next
  // case.
  const DWORD kept[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
  writefile(path("src.txt"), "new");
  for (const DWORD attribute : kept) {
    SCOPED_TRACE(attribute);
    const std::string target = path("target" + std::to_string(attribute) + ".txt");
    writefile(target, "old");
    mark(target, attribute);

    IOsCopyFile(path("src.txt"), target);
    EXPECT_EQ(ilasterror(), kErrorPlatform);
    EXPECT_EQ(ilastoserror(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(readfile(target), "old");
    EXPECT_EQ(attributes(target) & attribute, attribute);
  }
}

TEST_F(Copy, GivesTheCopyTheSourcesReadOnlyAttribute) {
  writefile(path("src.txt"), "data");
  mark(path("src.txt"), FILE_ATTRIBUTE_READONLY);
  IOsCopyFile(path("src.txt"), path("dst.txt"));
  expectsucceeded();
  EXPECT_EQ(readfile(path("dst.txt")), "data");
  // The copy keeps the source's read-only attribute.
  EXPECT_NE(attributes(path("dst.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Copy, FailsForAMissingSourceOrTargetFolderAndCreatesNothing) {
  writefile(path("src.txt"), "data");

  IOsCopyFile(path("nosuch.txt"), path("dst.txt"));
  expectfailed();
  EXPECT_FALSE(exists(path("dst.txt")));

  // No folder on the way is created, whether one level or two are missing.
  IOsCopyFile(path("src.txt"), path("nofolder\\dst.txt"));
  expectfailed();
  EXPECT_FALSE(exists(path("nofolder")));

  IOsCopyFile(path("src.txt"), path("one\\two\\dst.txt"));
  expectfailed();
  EXPECT_FALSE(exists(path("one")));
}

TEST_F(Copy, RefusesATextWithANulInside) {
  writefile(path("src.txt"), "data");
  // A name cut at its NUL would be the existing src.txt, or a fresh dst.txt, so a copy that
  // succeeded here would show the cut.
  IOsCopyFile(path("src.txt") + "\0.bak"s, path("dst.txt"));
  expectfailed();
  EXPECT_FALSE(exists(path("dst.txt")));

  IOsCopyFile(path("src.txt"), path("dst.txt") + "\0.bak"s);
  expectfailed();
  EXPECT_FALSE(exists(path("dst.txt")));
}

// ---- IOsDirChange ----

using DirChange = ToolkitTest;

TEST_F(DirChange, EntersAFolderByFullOrRelativeName) {
  makefolder("sub");
  makefolder("sub\\deeper");

  IOsDirChange(path("sub"));
  expectsucceeded();
  EXPECT_EQ(currentfolder(), path("sub"));

  // The name is resolved from the current folder, so the relative names step from sub to
  // sub\deeper and then back up two levels.
  IOsDirChange("deeper   ");
  expectsucceeded();
  EXPECT_EQ(currentfolder(), path("sub\\deeper"));

  IOsDirChange("..\\..");
  expectsucceeded();
  EXPECT_EQ(currentfolder(), scratch_);

  // Case and a trailing backslash followed by a blank are accepted; the spelling of the resulting
  // folder may differ, so the check ignores case.
  IOsDirChange("SUB\\DEEPER\\ ");
  expectsucceeded();
  EXPECT_EQ(_stricmp(currentfolder().c_str(), path("sub\\deeper").c_str()), 0) << currentfolder();
}

TEST_F(DirChange, RefusesWhatIsNoFolderAndStaysWhereItWas) {
  makefolder("sub");
  writefile(path("file.txt"), "data");
  const std::string cases[] = {
      "", "    ", "nosuch", "nosuch\\sub", "file.txt", path("file.txt"), "sub\0x"s, "\0sub"s,
  };
  for (const auto& folder : cases) {
    IOsDirChange(folder);
    EXPECT_NE(ilasterror(), kErrorNone) << "'" << folder << "'";
    EXPECT_EQ(currentfolder(), scratch_) << "'" << folder << "'";
    // The folder is reset after each case, so one wrong move cannot make the later cases fail.
    SetCurrentDirectoryA(scratch_.c_str());
  }
}

// ---- IOsCommand ----

using Command = ToolkitTest;

TEST_F(Command, PassesTheTextLessTrailingBlanksAsTheWholeCommandLine) {
  placechild();
  const std::string cases[] = {"TKCHILD.EXE", "TKCHILD.EXE ", "tkchild.exe     "};
  for (const auto& command : cases) {
    Child child(scratch_, kReportAtOnce);
    IOsCommand(command, kCommandHidden | kCommandWait);
    expectsucceeded();
    Report report = child.awaitend();
    // The expected command line is the text cut after its last non-blank character, so
    // "TKCHILD.EXE " gives "TKCHILD.EXE".
    EXPECT_EQ(report["commandline"], command.substr(0, command.find_last_not_of(' ') + 1))
        << "'" << command << "'";
  }
}

TEST_F(Command, StartsInTheCallersFolderWithTheShowHintOfTheFlags) {
  makefolder("run");
  // The child is copied into run and started from there, so its reported folder shows that it
  // inherits the caller's current folder.
  ASSERT_TRUE(SetCurrentDirectoryA(path("run").c_str()));
  ASSERT_TRUE(CopyFileA(ownprogram().c_str(), path("run\\TKCHILD.EXE").c_str(), FALSE));
  const struct {
    std::int32_t flags;
    unsigned show;
  } cases[] = {
      {kCommandHidden | kCommandWait, SW_HIDE},
      {kCommandWait, SW_SHOWNORMAL},
      {kCommandHidden, SW_HIDE},
      {0, SW_SHOWNORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Child child(path("run"), kReportAtOnce);
    IOsCommand(kChildName, c.flags);
    expectsucceeded();
    Report report = child.awaitend();
    EXPECT_EQ(report["folder"], path("run"));
    EXPECT_EQ(report["usesshow"], "1");
    EXPECT_EQ(report["show"], std::to_string(c.show));
  }
}

TEST_F(Command, StartsAtNormalPriorityWithAConsoleOfItsOwn) {
  placechild();
  // A child of a process below normal priority would take that priority by default.
  const DWORD priority = GetPriorityClass(GetCurrentProcess());
  // The original priority is restored right after IOsCommand, so later tests run at their usual
  // priority.
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS));
  Child child(scratch_, kReportAtOnce);
  IOsCommand(kChildName, kCommandHidden | kCommandWait);
  SetPriorityClass(GetCurrentProcess(), priority);
  Report report = child.awaitend();
  EXPECT_EQ(report["priority"], std::to_string(NORMAL_PRIORITY_CLASS));
  // One process on the child's console means that it did not share the test program's console.
  EXPECT_EQ(report["consoleprocesses"], "1");
}

TEST_F(Command, WithWaitReturnsOnlyWhenTheProgramHasEnded) {
  placechild();
  Child child(scratch_, kReportLate);
  IOsCommand(kChildName, kCommandHidden | kCommandWait);
  expectsucceeded();
  // A late child writes its report only after its delay, so a report right after the return shows
  // that the call waited.
  EXPECT_TRUE(child.reported());
  EXPECT_EQ(child.awaitend()["mode"], kReportLate);
}

TEST_F(Command, WithoutWaitReturnsWhileTheProgramRuns) {
  placechild();
  Child child(scratch_, kReportWhenReleased);
  IOsCommand(kChildName, kCommandHidden);
  expectsucceeded();
  // A held child cannot report before its release, so a missing report shows that it is still
  // running. released=1 then shows it was alive when the call returned.
  EXPECT_FALSE(child.reported());
  Report report = child.awaitend();
  EXPECT_EQ(report["released"], "1") << "the program ended before the call returned";
}

TEST_F(Command, LetsTheProgramInheritNoHandle) {
  placechild();
  // The handle is inheritable and allows no sharing, so a copy inherited by the child would still
  // lock the file.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE lock = CreateFileA(path("lock.txt").c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE) << GetLastError();
  Child child(scratch_, kReportWhenReleased);
  IOsCommand(kChildName, kCommandHidden);
  // The child is still held here, so any handle it inherited is still open while the file is
  // opened again.
  CloseHandle(lock);
  // Only a handle inherited by the running program could still hold the file.
  HANDLE again = CreateFileA(path("lock.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  EXPECT_EQ(child.awaitend()["released"], "1");
}

TEST_F(Command, FailsAtOnceForAProgramThatCannotBeStarted) {
  placechild();
  writefile(path("NOTAPROG.EXE"), "not a program");
  Child child(scratch_, kReportAtOnce);
  // The cases are a missing program, a file that is not a program, a blank text, and the child's
  // name followed by a NUL and "x".
  const std::string cases[] = {"TKNOSUCH.EXE", "NOTAPROG.EXE", "   ", "TKCHILD.EXE\0"s + "x"};
  for (const auto& command : cases) {
    IOsCommand(command, kCommandHidden | kCommandWait);
    EXPECT_NE(ilasterror(), kErrorNone) << "'" << command << "'";
  }
  EXPECT_FALSE(child.reported()) << "a text cut at its NUL ran the program";
  // Nothing was started, so forget spares the destructor a wait that could last up to
  // kAwaitBoundMs.
  if (!child.reported()) child.forget();
}

// ---- iosdirlist ----

using DirList = ToolkitTest;

std::vector<std::string> listed(std::string_view folder, std::string_view pattern,
                                std::int32_t room) {
  // There are 16 slots prefilled with '#', so any slot written beyond the returned count shows up.
  // count goes in as the room and comes back as the number stored, which must lie between 0 and
  // max(room, 0).
  constexpr std::int32_t kSlots = 16;
  constexpr char kUntouched = '#';
  ListName names[kSlots];
  std::fill(&names[0][0], &names[0][0] + sizeof names, kUntouched);
  std::int32_t count = room;
  iosdirlist(folder, pattern, names, count);
  std::vector<std::string> result;
  if (count < 0 || count > std::max(room, 0)) {
    ADD_FAILURE() << "count " << count << " beyond the room " << room;
    return result;
  }
  for (std::int32_t slot = 0; slot < count; ++slot)
    result.emplace_back(names[slot], kListNameWidth);
  for (std::int32_t slot = count; slot < kSlots; ++slot) {
    EXPECT_EQ(std::string(names[slot], kListNameWidth), std::string(kListNameWidth, kUntouched))
        << "slot " << slot << " written beyond the count";
  }
  // Sorted, because the order of the listing is not relied on.
  std::sort(result.begin(), result.end());
  return result;
}

std::string padded(std::string name) {
  name.resize(kListNameWidth, ' ');
  return name;
}

TEST_F(DirList, ListsMatchingFilesButNeitherHiddenFilesNorFolders) {
  writefile(path("plain.k7d"), "");
  writefile(path("readonly.k7d"), "");
  writefile(path("system.k7d"), "");
  writefile(path("hidden.k7d"), "");
  writefile(path("other.txt"), "");
  makefolder("folder.k7d");
  mark(path("readonly.k7d"), FILE_ATTRIBUTE_READONLY);
  mark(path("system.k7d"), FILE_ATTRIBUTE_SYSTEM);
  mark(path("hidden.k7d"), FILE_ATTRIBUTE_HIDDEN);

  const std::vector<std::string> expected = {padded("plain.k7d"), padded("readonly.k7d"),
                                             padded("system.k7d")};
  // A blank, empty or all-blank folder name means the current folder. The full folder is accepted
  // with or without a trailing backslash and blanks.
  const std::string folders[] = {" ", "", "   ", scratch_, scratch_ + "\\", scratch_ + "\\  "};
  for (const auto& folder : folders) {
    EXPECT_EQ(listed(folder, "*.K7D", 9), expected) << "folder '" << folder << "'";
    expectsucceeded();
  }
  // The pattern's case makes no difference.
  EXPECT_EQ(listed(" ", "*.K7D", 9), listed(" ", "*.k7d", 9));
}

TEST_F(DirList, CutsLongNamesAndPadsShortOnes) {
  writefile(path("averylongname.k7d"), "");
  writefile(path("x.k7d"), "");
  writefile(path("twelve12.k7d"), "");
  // Names are cut or blank-padded to kListNameWidth. The cut "averylongnam" has 12 characters, so
  // that is the width.
  const std::vector<std::string> expected = {"averylongnam", "twelve12.k7d", "x.k7d       "};
  EXPECT_EQ(listed(" ", "*.K7D", 9), expected);
}

TEST_F(DirList, StoresNoMoreNamesThanTheRoom) {
  for (char digit = '0'; digit <= '9'; ++digit)
    writefile(path(std::string("f") + digit + ".k7d"), "");
  const struct {
    std::int32_t room;
    std::size_t count;
  } cases[] = {{9, 9}, {3, 3}, {1, 1}, {0, 0}, {-1, 0}, {10, 10}, {12, 10}};
  for (const auto& c : cases) {
    const std::vector<std::string> names = listed(" ", "*.K7D", c.room);
    EXPECT_EQ(names.size(), c.count) << "room " << c.room;
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
  }
}

TEST_F(DirList, FindsNothingWithoutAnError) {
  writefile(path("a.txt"), "");
  EXPECT_TRUE(listed(" ", "*.K7D", 9).empty());
  expectsucceeded();
}

TEST_F(DirList, FailsForAMissingFolder) {
  EXPECT_TRUE(listed(path("nosuch"), "*.K7D", 9).empty());
  expectfailed();
}

TEST_F(DirList, MatchesALongerExtensionThroughTheShortName) {
  writefile(path("a.k7dxyz"), "");
  writefile(path("b.k7"), "");
  writefile(path("c.xk7d"), "");
  // Only a.k7dxyz matches, through its short name; b.k7 and c.xk7d do not.
  EXPECT_EQ(listed(" ", "*.K7D", 9), std::vector<std::string>{padded("a.k7dxyz")});
}

// ---- IOsDeleteFile ----

using Delete = ToolkitTest;

TEST_F(Delete, DeletesHiddenAndSystemMatchesButKeepsReadOnlyOnesAndFolders) {
  const struct {
    const char* name;
    DWORD attribute;
    bool stays;
  } files[] = {
      {"a.prn", FILE_ATTRIBUTE_READONLY, true},
      {"b.prn", FILE_ATTRIBUTE_NORMAL, false},
      {"c.prn", FILE_ATTRIBUTE_HIDDEN, false},
      {"d.prn", FILE_ATTRIBUTE_SYSTEM, false},
      {"e.PRN", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
      {"f.prn", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
      {"g.prn", FILE_ATTRIBUTE_NORMAL, false},
      {"h.txt", FILE_ATTRIBUTE_NORMAL, true},
      {"i.prnx", FILE_ATTRIBUTE_NORMAL, false},  // its short name ends in ".PRN"
      {"j.pr", FILE_ATTRIBUTE_NORMAL, true},
  };
  for (const auto& file : files) {
    writefile(path(file.name), "data");
    mark(path(file.name), file.attribute);
  }
  makefolder("folder.prn");
  writefile(path("folder.prn\\inner.prn"), "data");
  makefolder("sub");
  writefile(path("sub\\deeper.prn"), "data");

  IOsDeleteFile("*.PRN");
  // A read-only match makes the call report access denied, yet the other matches are still
  // deleted. Folders and files in subfolders are never touched.
  EXPECT_EQ(ilasterror(), kErrorPlatform);
  EXPECT_EQ(ilastoserror(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  for (const auto& file : files) EXPECT_EQ(exists(path(file.name)), file.stays) << file.name;
  EXPECT_TRUE(exists(path("folder.prn\\inner.prn")));
  EXPECT_TRUE(exists(path("sub\\deeper.prn")));
}

TEST_F(Delete, DoesNothingWhenNothingMatches) {
  writefile(path("a.txt"), "data");
  IOsDeleteFile("*.VSK");
  expectsucceeded();
  EXPECT_TRUE(exists(path("a.txt")));
}

TEST_F(Delete, KeepsTheFileOfARunningProgram) {
  placechild();
  writefile(path("OTHER.EXE"), "data");
  writefile(path("third.exe"), "data");
  Child child(scratch_, kReportWhenReleased);
  IOsCommand(kChildName, kCommandHidden);
  ASSERT_EQ(ilasterror(), kErrorNone);

  // The running child's file cannot be deleted. The call reports access denied but still deletes
  // the other matches.
  IOsDeleteFile("*.EXE");
  EXPECT_EQ(ilasterror(), kErrorPlatform);
  EXPECT_EQ(ilastoserror(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists(path(kChildName)));
  EXPECT_FALSE(exists(path("OTHER.EXE")));
  EXPECT_FALSE(exists(path("third.exe")));
  EXPECT_EQ(child.awaitend()["released"], "1");
}

// ---- IOsSameFile ----

using SameFile = ToolkitTest;

TEST_F(SameFile, JudgesByTheFileNotByTheText) {
  makefolder("sub");
  makefolder("other");
  writefile(path("sub\\file.txt"), "data");
  std::string othercase = scratch_;
  std::transform(othercase.begin(), othercase.end(), othercase.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const struct {
    std::string first;
    std::string second;
    std::int32_t same;
  } cases[] = {
      {scratch_, scratch_, 1},
      {scratch_, othercase, 1},
      {scratch_, scratch_ + "\\", 1},
      {scratch_, scratch_ + "\\sub\\..", 1},
      {scratch_ + "   ", scratch_ + "\\ ", 1},
      {"sub", path("SUB"), 1},
      {"sub\\file.txt", path("sub\\FILE.TXT"), 1},
      {".", scratch_, 1},
      {path("sub"), path("other"), 0},
      {path("sub\\file.txt"), path("sub"), 0},
      {scratch_, "C:\\", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IOsSameFile(c.first, c.second), c.same) << c.first << " | " << c.second;
    expectsucceeded();
  }
}

TEST_F(SameFile, IsNotTheSameWhenEitherIsMissing) {
  const std::string cases[][2] = {
      {path("nosuch"), path("nosuch")},
      {scratch_, path("nosuch")},
      {path("nosuch"), scratch_},
      {"", ""},
  };
  for (const auto& c : cases) {
    // A missing file gives 0 and also sets the last error.
    EXPECT_EQ(IOsSameFile(c[0], c[1]), 0) << c[0] << " | " << c[1];
    EXPECT_NE(ilasterror(), kErrorNone) << c[0] << " | " << c[1];
  }
}

// ---- The last error ----

using LastError = ToolkitTest;

TEST_F(LastError, IsClearedByTheNextSuccessfulOperation) {
  writefile(path("src.txt"), "data");
  makefolder("sub");
  const struct {
    const char* name;
    std::function<void()> succeed;
  } operations[] = {
      {"IOsCopyFile", [&] { IOsCopyFile("src.txt", "dst.txt"); }},
      {"IOsDirChange", [&] { IOsDirChange(scratch_); }},
      {"iosdirlist",
       [] {
         ListName names[1];
         std::int32_t count = 1;
         iosdirlist(" ", "*.K7D", names, count);
       }},
      {"IOsDeleteFile", [] { IOsDeleteFile("*.VSK"); }},
      {"IOsSameFile", [&] { IOsSameFile("sub", "sub"); }},
      {"iactuallength", [] { iactuallength("abc"); }},
  };
  for (const auto& operation : operations) {
    // Each operation below follows a failing call and must reset the last error, iactuallength
    // included.
    IOsDirChange("nosuch");
    ASSERT_EQ(ilasterror(), kErrorPlatform);
    operation.succeed();
    EXPECT_EQ(ilasterror(), kErrorNone) << operation.name;
    EXPECT_EQ(ilastoserror(), 0u) << operation.name;
  }
}

TEST_F(LastError, IsReportedOnStandardErrorOnlyWithTkdebug) {
  const std::string sink = path("stderr.txt");
  const auto captured = [&](const char* debug) {
    setvariable(kDebugVariable, debug);
    winitialise(" ");
    // stderr is flushed before its descriptor is redirected and again before it is restored, so
    // buffered output lands in the right place.
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    FILE* file = std::fopen(sink.c_str(), "wb");
    _dup2(_fileno(file), _fileno(stderr));
    IOsDirChange("nosuch");
    IOsDirChange(scratch_);
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
    std::fclose(file);
    return readfile(sink).value_or("<missing>");
  };
  EXPECT_EQ(captured(""), "");
  const std::string reported = captured("1");
  EXPECT_NE(reported.find("IOsDirChange"), std::string::npos) << reported;
  EXPECT_NE(reported.find("nosuch"), std::string::npos) << reported;
  // With TKDEBUG set to "1", the failing call writes one line naming the operation and the folder,
  // and the successful call writes nothing.
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

// ---- The main window ----

WindowDescription description(std::int32_t flags, std::int32_t width, std::int32_t height) {
  WindowDescription window{};
  window.flags = flags;
  // Both positions are -1 here; the MainWindow test expects a centred window.
  window.x = -1;
  window.y = -1;
  window.width = width;
  window.height = height;
  window.menu = 0;
  std::fill(std::begin(window.title), std::end(window.title), ' ');
  // "tktest" is copied without its NUL into the blank-filled title.
  std::copy_n("tktest", 6, window.title);
  return window;
}

TEST(MainWindow, OpensHiddenAndClosesAgain) {
  winitialise(" ");
  const int screenwidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenheight = GetSystemMetrics(SM_CYSCREEN);
  const struct {
    std::int32_t width;
    std::int32_t height;
    int clientwidth;
    int clientheight;
  } cases[] = {
      {0, 0, screenwidth * kDefaultSizePercent / 100, screenheight * kDefaultSizePercent / 100},
      {-5, 200, screenwidth * kDefaultSizePercent / 100, 200},
      {300, 200, 300, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    WindowOpen(description(kWindowHidden, c.width, c.height));
    HWND window = FindWindowA(kWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetActiveWindow(), window);
    EXPECT_EQ(GetMenu(window), nullptr);
    char title[kTitleWidth + 1];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "tktest");
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, c.clientwidth);
    EXPECT_EQ(client.bottom - client.top, c.clientheight);
    RECT frame;
    ASSERT_TRUE(GetWindowRect(window, &frame));
    // The frame is centred: its left edge equals the screen width minus the frame width, halved.
    EXPECT_EQ(frame.left, (screenwidth - (frame.right - frame.left)) / 2);
    EXPECT_EQ(frame.top, (screenheight - (frame.bottom - frame.top)) / 2);

    windowclose();
    EXPECT_EQ(ilasterror(), kErrorNone);
    EXPECT_EQ(FindWindowA(kWindowClass, nullptr), nullptr);
  }
  // A close with no window open still reports no error.
  windowclose();  // nothing left to close
  EXPECT_EQ(ilasterror(), kErrorNone);
}

}  // namespace

int main(int argc, char** argv) {
  // The child check comes before InitGoogleTest, so a TKCHILD.EXE copy never runs the tests or
  // parses their flags.
  if (ischild()) return childmain();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
