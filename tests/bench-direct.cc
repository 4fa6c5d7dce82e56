// The launcher's work done directly with the Windows API, as the yardstick of scripts/bench: the
// same three copies, the same two waited programs, the same listing and deletions, on the fixed
// layout that the script makes. Exit status 1 when a step failed, so that a broken layout does not
// pass for a fast run.
#include <windows.h>

namespace {

constexpr char kProjectFolder[] = "C:\\bench\\project";

struct Copy {
  const char* source;
  const char* target;
};
constexpr Copy kCopies[] = {
    {"C:\\DREMY\\VESK\\PROGS\\redaduv.EXE", "C:\\bench\\project\\redaduv.EXE"},
    {"C:\\DREMY\\VESK\\PROGS\\R7EVAVEV.EXE", "C:\\bench\\project\\R7EVAVEV.EXE"},
    {"C:\\DREMY\\VESK\\PROGS\\myrok.EXE", "C:\\bench\\project\\myrok.EXE"},
};

constexpr const char* kWaitedPrograms[] = {"REDADUV.EXE", "R7EVAVEV.EXE"};
constexpr char kThirdProgram[] = "MYROK.EXE";
constexpr char kHoldPattern[] = "*.K7D";
constexpr const char* kDeletePatterns[] = {"*.PRN", "*.VSK", "*.EER", "*.EXE"};

constexpr int kCommandLineRoom = MAX_PATH;
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

bool isplainfile(const WIN32_FIND_DATAA& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool start(const char* program, WORD show, bool wait) {
  char line[kCommandLineRoom];  // CreateProcessA may write into it
  lstrcpynA(line, program, kCommandLineRoom);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  bool ended = true;
  if (wait) ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

// Hidden files and folders do not count, as in the launcher's listing.
bool anyvisiblefile(const char* pattern) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    any = isplainfile(found) && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0;
  } while (!any && FindNextFileA(search, &found));
  FindClose(search);
  return any;
}

bool deleteall(const char* pattern) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool deleted = true;
  do {
    if (isplainfile(found) && !DeleteFileA(found.cFileName)) deleted = false;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return deleted;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool succeeded = true;
  for (const Copy& copy : kCopies) {
    if (!CopyFileA(copy.source, copy.target, FALSE)) succeeded = false;
  }
  if (!SetCurrentDirectoryA(kProjectFolder)) return kFailed;
  for (const char* program : kWaitedPrograms) {
    if (!start(program, SW_HIDE, true)) succeeded = false;
  }
  if (!anyvisiblefile(kHoldPattern) && !start(kThirdProgram, SW_SHOWNORMAL, false)) {
    succeeded = false;
  }
  for (const char* pattern : kDeletePatterns) {
    if (!deleteall(pattern)) succeeded = false;
  }
  return succeeded ? kSucceeded : kFailed;
}
