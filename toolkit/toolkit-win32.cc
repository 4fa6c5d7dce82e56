// The toolkit over the Windows API. Every operation returns normally: a
// failure is kept as the last error and, with TKDEBUG set, reported on
// standard error. Texts are copied into fixed buffers, so the toolkit never
// allocates memory of its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/toolkit.h"

namespace {

constexpr char kWindowClass[] = "ToolkitMainWindow";
constexpr char kMessageCaption[] = "Toolkit Window";
constexpr char kRegisterFailed[] = "Failed to register class - aborting.";
constexpr char kCreateFailed[] = "Failed to create window - aborting.";
constexpr char kDebugVariable[] = "TKDEBUG";
constexpr UINT kAbortStatus = 0;
constexpr int kDefaultSizePercent = 80;
constexpr std::int32_t kMenuIdMask = 0xFFFF;
constexpr DWORD kKeepOutAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kReasonRoom = 256;

std::int32_t lasterror = kErrorNone;
DWORD lastoserror = 0;
bool debugging = false;
bool classregistered = false;
HWND mainwindow = nullptr;

// Closes a kernel handle on every path.
struct Handle {
  HANDLE handle;
  explicit Handle(HANDLE h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Closes a file search on every path.
struct Search {
  HANDLE handle;
  explicit Search(HANDLE h) : handle(h) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// A text as the platform takes it: trailing blanks dropped, NUL-terminated.
struct Text {
  char chars[MAX_PATH];
};

void begin() {
  lasterror = kErrorNone;
  lastoserror = 0;
}

void fail(const char* operation, std::string_view argument, std::int32_t error, DWORD oserror) {
  lasterror = error;
  lastoserror = oserror;
  if (!debugging) return;
  if (oserror == 0) {
    std::fprintf(stderr, "toolkit: %s('%.*s') failed: the toolkit refused the arguments\n",
                 operation, static_cast<int>(argument.size()), argument.data());
    return;
  }
  char reason[kReasonRoom];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                oserror, 0, reason, sizeof reason, nullptr);
  // The system's texts end in a line end of their own; the report is one line.
  while (length > 0 &&
         (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' ')) {
    --length;
  }
  std::fprintf(stderr, "toolkit: %s('%.*s') failed: system error %lu: %.*s\n", operation,
               static_cast<int>(argument.size()), argument.data(), oserror,
               static_cast<int>(length), reason);
}

std::string_view untrailed(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// False for a text the platform would misread: a NUL would cut it short.
bool totext(std::string_view text, Text& out) {
  text = untrailed(text);
  if (text.size() >= sizeof out.chars || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(out.chars, text.data(), text.size());
  out.chars[text.size()] = '\0';
  return true;
}

bool joinname(const char* folder, std::size_t folderlength, const char* name, Text& out) {
  const std::size_t namelength = std::strlen(name);
  if (folderlength + namelength >= sizeof out.chars) return false;
  std::memcpy(out.chars, folder, folderlength);
  std::memcpy(out.chars + folderlength, name, namelength + 1);
  return true;
}

// Length of the folder part of a path, its last separator included.
std::size_t folderpart(const char* path) {
  std::size_t length = 0;
  for (std::size_t at = 0; path[at] != '\0'; ++at) {
    if (path[at] == '\\' || path[at] == '/' || path[at] == ':') length = at + 1;
  }
  return length;
}

bool isdirectory(const WIN32_FIND_DATAA& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Waits for a process to end while the thread's messages are handled.
bool waitforend(HANDLE process) {
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// The platform's error number, 0 when the file's identity was read.
DWORD identify(const Text& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Backup semantics open folders as well as files; no access is needed.
  Handle file(CreateFileA(path.chars, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
  if (!GetFileInformationByHandle(file.handle, &info)) return GetLastError();
  return 0;
}

[[noreturn]] void abortwindow(const char* text) {
  MessageBoxA(nullptr, text, kMessageCaption, MB_OK | MB_ICONERROR);
  ExitProcess(kAbortStatus);
}

}  // namespace

void winitialise(std::string_view) {
  // The toolkit keeps no settings file of its own: its only setting is TKDEBUG.
  begin();
  const char* debug = std::getenv(kDebugVariable);
  debugging = debug != nullptr && debug[0] != '\0';
}

void WindowOpen(const WindowDescription& window) {
  begin();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!classregistered) {
    WNDCLASSEXA windowclass{};
    windowclass.cbSize = sizeof windowclass;
    windowclass.lpfnWndProc = DefWindowProcA;
    windowclass.hInstance = instance;
    windowclass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowclass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowclass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowclass) == 0) abortwindow(kRegisterFailed);
    classregistered = true;
  }

  const int screenwidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenheight = GetSystemMetrics(SM_CYSCREEN);
  RECT frame{0, 0, window.width, window.height};
  if (window.width < 1) frame.right = screenwidth * kDefaultSizePercent / 100;
  if (window.height < 1) frame.bottom = screenheight * kDefaultSizePercent / 100;
  const DWORD style = WS_OVERLAPPEDWINDOW;
  HMENU menu = nullptr;
  if (window.menu != 0) {
    menu = LoadMenuA(instance, MAKEINTRESOURCEA(window.menu & kMenuIdMask));
    if (menu == nullptr) fail("WindowOpen", "menu", kErrorPlatform, GetLastError());
  }
  AdjustWindowRect(&frame, style, menu != nullptr);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = window.x < 0 ? (screenwidth - width) / 2 : window.x;
  const int y = window.y < 0 ? (screenheight - height) / 2 : window.y;

  Text title;
  if (!totext({window.title, kTitleWidth}, title)) title.chars[0] = '\0';
  mainwindow = CreateWindowExA(0, kWindowClass, title.chars, style, x, y, width, height, nullptr,
                               menu, instance, nullptr);
  if (mainwindow == nullptr) abortwindow(kCreateFailed);
  if ((window.flags & kWindowHidden) == 0) ShowWindow(mainwindow, SW_SHOWNORMAL);
}

void windowclose() {
  begin();
  if (mainwindow == nullptr) return;
  if (!DestroyWindow(mainwindow)) fail("windowclose", "", kErrorPlatform, GetLastError());
  mainwindow = nullptr;
}

std::int32_t iactuallength(std::string_view text) {
  begin();
  std::size_t length = text.size();
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return static_cast<std::int32_t>(length);
}

void IOsCopyFile(std::string_view source, std::string_view target) {
  begin();
  Text from;
  Text to;
  if (!totext(source, from) || !totext(target, to)) {
    fail("IOsCopyFile", source, kErrorPlatform, ERROR_INVALID_NAME);
    return;
  }
  if (std::strcmp(from.chars, to.chars) == 0) {
    fail("IOsCopyFile", source, kErrorArgument, 0);
    return;
  }
  // Windows never replaces a read-only or hidden file by a copy; not every
  // implementation of the API keeps to that, so it is checked here.
  const DWORD existing = GetFileAttributesA(to.chars);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & kKeepOutAttributes) != 0) {
    fail("IOsCopyFile", target, kErrorPlatform, ERROR_ACCESS_DENIED);
    return;
  }
  if (!CopyFileA(from.chars, to.chars, FALSE)) {
    const DWORD error = GetLastError();
    fail("IOsCopyFile", source, kErrorPlatform, error);
  }
}

void IOsDirChange(std::string_view folder) {
  begin();
  Text name;
  if (!totext(folder, name)) {
    fail("IOsDirChange", folder, kErrorPlatform, ERROR_INVALID_NAME);
    return;
  }
  if (name.chars[0] == '\0') {
    fail("IOsDirChange", folder, kErrorArgument, 0);
    return;
  }
  if (!SetCurrentDirectoryA(name.chars)) {
    const DWORD error = GetLastError();
    fail("IOsDirChange", folder, kErrorPlatform, error);
  }
}

void IOsCommand(std::string_view command, std::int32_t flags) {
  begin();
  Text line;  // CreateProcessA may write into the command line
  if (!totext(command, line)) {
    fail("IOsCommand", command, kErrorPlatform, ERROR_INVALID_NAME);
    return;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = (flags & kCommandHidden) != 0 ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, line.chars, nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &started)) {
    const DWORD error = GetLastError();
    fail("IOsCommand", command, kErrorPlatform, error);
    return;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  if ((flags & kCommandWait) != 0 && !waitforend(process.handle)) {
    const DWORD error = GetLastError();
    fail("IOsCommand", command, kErrorPlatform, error);
  }
}

void iosdirlist(std::string_view folder, std::string_view pattern, ListName* names,
                std::int32_t& count) {
  begin();
  const std::int32_t room = count;
  count = 0;
  Text where;
  Text match;
  Text search;
  if (!totext(folder, where) || !totext(pattern, match)) {
    fail("iosdirlist", pattern, kErrorPlatform, ERROR_INVALID_NAME);
    return;
  }
  // A blank folder is the current one.
  std::size_t wherelength = std::strlen(where.chars);
  if (wherelength > 0 && folderpart(where.chars) != wherelength) where.chars[wherelength++] = '\\';
  if (!joinname(where.chars, wherelength, match.chars, search)) {
    fail("iosdirlist", pattern, kErrorPlatform, ERROR_FILENAME_EXCED_RANGE);
    return;
  }

  WIN32_FIND_DATAA found;
  Search listing(FindFirstFileA(search.chars, &found));
  if (listing.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("iosdirlist", pattern, kErrorPlatform, error);
    return;
  }
  do {
    if (isdirectory(found) || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;
    if (count >= room) return;
    const std::string_view name(found.cFileName);
    char* slot = names[count++];
    const std::size_t taken = name.size() < kListNameWidth ? name.size() : kListNameWidth;
    std::memcpy(slot, name.data(), taken);
    std::memset(slot + taken, ' ', kListNameWidth - taken);
  } while (FindNextFileA(listing.handle, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) fail("iosdirlist", pattern, kErrorPlatform, error);
}

void IOsDeleteFile(std::string_view pattern) {
  begin();
  Text match;
  if (!totext(pattern, match)) {
    fail("IOsDeleteFile", pattern, kErrorPlatform, ERROR_INVALID_NAME);
    return;
  }
  // The search returns bare names: they are deleted in the pattern's folder.
  const std::size_t folderlength = folderpart(match.chars);

  WIN32_FIND_DATAA found;
  Search listing(FindFirstFileA(match.chars, &found));
  if (listing.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("IOsDeleteFile", pattern, kErrorPlatform, error);
    return;
  }
  do {
    if (isdirectory(found)) continue;
    Text victim;
    if (!joinname(match.chars, folderlength, found.cFileName, victim)) {
      fail("IOsDeleteFile", found.cFileName, kErrorPlatform, ERROR_FILENAME_EXCED_RANGE);
      continue;
    }
    // Windows refuses to delete a read-only file; ensured here for every implementation.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      fail("IOsDeleteFile", found.cFileName, kErrorPlatform, ERROR_ACCESS_DENIED);
      continue;
    }
    if (!DeleteFileA(victim.chars)) {
      const DWORD error = GetLastError();
      fail("IOsDeleteFile", found.cFileName, kErrorPlatform, error);
    }
  } while (FindNextFileA(listing.handle, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) fail("IOsDeleteFile", pattern, kErrorPlatform, error);
}

std::int32_t IOsSameFile(std::string_view first, std::string_view second) {
  begin();
  Text one;
  Text other;
  if (!totext(first, one) || !totext(second, other)) {
    fail("IOsSameFile", first, kErrorPlatform, ERROR_INVALID_NAME);
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION oneinfo;
  BY_HANDLE_FILE_INFORMATION otherinfo;
  DWORD error = identify(one, oneinfo);
  if (error != 0) {
    fail("IOsSameFile", first, kErrorPlatform, error);
    return 0;
  }
  error = identify(other, otherinfo);
  if (error != 0) {
    fail("IOsSameFile", second, kErrorPlatform, error);
    return 0;
  }
  const bool same = oneinfo.dwVolumeSerialNumber == otherinfo.dwVolumeSerialNumber &&
                    oneinfo.nFileIndexHigh == otherinfo.nFileIndexHigh &&
                    oneinfo.nFileIndexLow == otherinfo.nFileIndexLow;
  return same ? 1 : 0;
}

std::int32_t ilasterror() { return lasterror; }

std::uint32_t ilastoserror() { return lastoserror; }
