// The launcher's work done directly with the Windows API, as the yardstick of scripts/bench: the
// same hidden main window, the same three copies, the same two waited programs, the same listing
// and deletions, on the fixed layout that the script makes. Exit status 1 when a step failed, so
// that a broken layout does not pass for a fast run.
#include <windows.h>

namespace {

constexpr wchar_t kProjectFolder[] = L"C:\\bench\\project";
constexpr wchar_t kWindowClass[] = L"BenchMainWindow";

struct Copy {
  const wchar_t* source;
  const wchar_t* target;
};
constexpr Copy kCopies[] = {
    {L"C:\\DREMY\\VESK\\PROGS\\redaduv.EXE", L"C:\\bench\\project\\redaduv.EXE"},
    {L"C:\\DREMY\\VESK\\PROGS\\R7EVAVEV.EXE", L"C:\\bench\\project\\R7EVAVEV.EXE"},
    {L"C:\\DREMY\\VESK\\PROGS\\myrok.EXE", L"C:\\bench\\project\\myrok.EXE"},
};

constexpr const wchar_t* kWaitedPrograms[] = {L"REDADUV.EXE", L"R7EVAVEV.EXE"};
constexpr wchar_t kThirdProgram[] = L"MYROK.EXE";
constexpr wchar_t kHoldPattern[] = L"*.K7D";
constexpr const wchar_t* kDeletePatterns[] = {L"*.PRN", L"*.VSK", L"*.EER", L"*.EXE"};

constexpr int kCommandLineRoom = MAX_PATH;
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

bool isplainfile(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The launcher's main window: made, never shown, and gone before any program runs.
HWND openhiddenwindow(HINSTANCE instance) {
  WNDCLASSEXW windowclass = {};
  windowclass.cbSize = sizeof windowclass;
  windowclass.lpfnWndProc = DefWindowProcW;
  windowclass.hInstance = instance;
  windowclass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowclass) == 0) return nullptr;
  return CreateWindowExW(0, kWindowClass, L"bench", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                         nullptr);
}

bool start(const wchar_t* program, WORD show, bool wait) {
  wchar_t line[kCommandLineRoom];  // CreateProcessW may write into it
  lstrcpynW(line, program, kCommandLineRoom);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE,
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
bool anyvisiblefile(const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    any = isplainfile(found) && (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0;
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

bool deleteall(const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool deleted = true;
  do {
    if (isplainfile(found) && !DeleteFileW(found.cFileName)) deleted = false;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return deleted;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND window = openhiddenwindow(instance);
  if (window == nullptr) return kFailed;
  bool succeeded = true;
  for (const Copy& copy : kCopies) {
    if (!CopyFileW(copy.source, copy.target, FALSE)) succeeded = false;
  }
  if (!SetCurrentDirectoryW(kProjectFolder)) return kFailed;
  if (!DestroyWindow(window)) succeeded = false;
  for (const wchar_t* program : kWaitedPrograms) {
    if (!start(program, SW_HIDE, true)) succeeded = false;
  }
  if (!anyvisiblefile(kHoldPattern) && !start(kThirdProgram, SW_SHOWNORMAL, false)) {
    succeeded = false;
  }
  for (const wchar_t* pattern : kDeletePatterns) {
    if (!deleteall(pattern)) succeeded = false;
  }
  return succeeded ? kSucceeded : kFailed;
}
