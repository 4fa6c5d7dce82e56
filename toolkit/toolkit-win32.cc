// The toolkit over the Windows API. Every operation returns normally: a
// failure is kept as the last error and, with TKDEBUG set, reported on
// standard error. Texts are copied into fixed buffers, so the toolkit never
// allocates memory of its own.
//
// The launcher's texts are bytes in the ANSI code page. Each one is turned
// into the platform's wide text once, here at the edge, the way the narrow
// functions would turn it, and only the wide functions are called. A name that
// the platform returns is used as it came: turned back into the code page it
// could become another path (best-fit mapping makes a fullwidth solidus a real
// one), so the code-page form of a name is only ever shown, never used.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "toolkit/toolkit.h"

namespace {

constexpr wchar_t kWindowClass[] = L"ToolkitMainWindow";
constexpr wchar_t kMessageCaption[] = L"Toolkit Window";
constexpr wchar_t kRegisterFailed[] = L"Failed to register class - aborting.";
constexpr wchar_t kCreateFailed[] = L"Failed to create window - aborting.";
constexpr char kDebugVariable[] = "TKDEBUG";
constexpr UINT kAbortStatus = 0;
constexpr int kDefaultSizePercent = 80;
constexpr std::int32_t kMenuIdMask = 0xFFFF;
constexpr DWORD kKeepOutAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kReasonRoom = 256;
// The longest path the platform gives back for an open file.
constexpr DWORD kFinalPathRoom = 32768;
// A code page of up to two bytes a character.
constexpr int kNarrowRoom = 2 * MAX_PATH;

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

// A text as the platform takes it: wide, trailing blanks dropped, NUL-terminated.
struct Text {
  wchar_t chars[MAX_PATH];
};

// A wide name in the code page, for showing only.
struct Shown {
  char chars[kNarrowRoom];
};

void begin() {
  lasterror = kErrorNone;
  lastoserror = 0;
}

// The code-page form of a wide name. No best fit: a look-alike of a separator
// shows as the default character, not as a separator.
void show(const wchar_t* name, Shown& out) {
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, out.chars,
                                   sizeof out.chars, nullptr, nullptr);
  if (length == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    // UTF-8 as the code page has no best fit to switch off.
    length =
        WideCharToMultiByte(CP_ACP, 0, name, -1, out.chars, sizeof out.chars, nullptr, nullptr);
  }
  if (length == 0) out.chars[0] = '\0';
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

// A failure about a name that the platform returned.
void failname(const char* operation, const wchar_t* name, DWORD oserror) {
  Shown shown;
  show(name, shown);
  fail(operation, shown.chars, kErrorPlatform, oserror);
}

std::string_view untrailed(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The platform's wide form of a code-page text, or the error number that
// refuses it: a NUL would cut it short, and it must fit.
DWORD towide(std::string_view text, Text& out) {
  text = untrailed(text);
  if (text.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  if (text.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  int length = 0;
  if (!text.empty()) {
    length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.chars,
                                 MAX_PATH - 1);
    if (length == 0) return GetLastError();
  }
  out.chars[length] = L'\0';
  return ERROR_SUCCESS;
}

bool isseparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

// Length of the folder part of a path, its last separator included.
std::size_t folderpart(const wchar_t* path) {
  std::size_t length = 0;
  for (std::size_t at = 0; path[at] != L'\0'; ++at) {
    if (isseparator(path[at])) length = at + 1;
  }
  return length;
}

bool joinname(const wchar_t* folder, std::size_t folderlength, const wchar_t* name, Text& out) {
  const std::size_t namelength = std::wcslen(name);
  if (folderlength + namelength >= MAX_PATH) return false;
  std::wmemcpy(out.chars, folder, folderlength);
  std::wmemcpy(out.chars + folderlength, name, namelength + 1);
  return true;
}

// A name of a listing that names one entry of the listed folder: not the
// folder itself, not its parent, and no way into another folder.
bool isownentry(const wchar_t* name) {
  if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) return false;
  for (const wchar_t* at = name; *at != L'\0'; ++at) {
    if (isseparator(*at)) return false;
  }
  return true;
}

bool isdirectory(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Waits for a process to end while the thread's messages are handled.
bool waitforend(HANDLE process) {
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

// What tells one file from another: its volume and its number there.
struct Identity {
  ULONGLONG volume;
  FILE_ID_128 file;
};

// Opens the named file or folder and reads its identity; the platform's error
// number. Backup semantics open folders as well as files, and no access is needed.
DWORD identify(std::string_view path, Handle& file, Identity& identity) {
  Text name;
  const DWORD error = towide(path, name);
  if (error != ERROR_SUCCESS) return error;
  file.handle = CreateFileW(name.chars, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(file.handle, FileIdInfo, &info, sizeof info)) {
    identity.volume = info.VolumeSerialNumber;
    identity.file = info.FileId;
    return ERROR_SUCCESS;
  }
  // Older systems and file systems without 128-bit numbers give 64 bits, which
  // the 128-bit number holds in its low half where there is one.
  BY_HANDLE_FILE_INFORMATION older;
  if (!GetFileInformationByHandle(file.handle, &older)) return GetLastError();
  const ULONGLONG index = (ULONGLONG{older.nFileIndexHigh} << 32) | older.nFileIndexLow;
  identity.volume = older.dwVolumeSerialNumber;
  std::memset(identity.file.Identifier, 0, sizeof identity.file.Identifier);
  std::memcpy(identity.file.Identifier, &index, sizeof index);
  return ERROR_SUCCESS;
}

bool numbersfiles(const Identity& identity) {
  for (const BYTE byte : identity.file.Identifier) {
    if (byte != 0) return true;
  }
  return false;
}

bool sameidentity(const Identity& one, const Identity& other) {
  return one.volume == other.volume &&
         std::memcmp(one.file.Identifier, other.file.Identifier, sizeof one.file.Identifier) == 0;
}

// The platform's full path of an open file, links and short names resolved.
struct FinalPath {
  wchar_t chars[kFinalPathRoom];
};
FinalPath onepath;
FinalPath otherpath;

DWORD finalpath(HANDLE file, FinalPath& out) {
  const DWORD length = GetFinalPathNameByHandleW(file, out.chars, kFinalPathRoom,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return GetLastError();
  if (length >= kFinalPathRoom) return ERROR_FILENAME_EXCED_RANGE;
  return ERROR_SUCCESS;
}

[[noreturn]] void abortwindow(const wchar_t* text) {
  MessageBoxW(nullptr, text, kMessageCaption, MB_OK | MB_ICONERROR);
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
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!classregistered) {
    WNDCLASSEXW windowclass{};
    windowclass.cbSize = sizeof windowclass;
    windowclass.lpfnWndProc = DefWindowProcW;
    windowclass.hInstance = instance;
    windowclass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowclass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowclass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowclass) == 0) abortwindow(kRegisterFailed);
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
    menu = LoadMenuW(instance, MAKEINTRESOURCEW(window.menu & kMenuIdMask));
    if (menu == nullptr) fail("WindowOpen", "menu", kErrorPlatform, GetLastError());
  }
  AdjustWindowRect(&frame, style, menu != nullptr);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = window.x < 0 ? (screenwidth - width) / 2 : window.x;
  const int y = window.y < 0 ? (screenheight - height) / 2 : window.y;

  Text title;
  if (towide({window.title, kTitleWidth}, title) != ERROR_SUCCESS) title.chars[0] = L'\0';
  mainwindow = CreateWindowExW(0, kWindowClass, title.chars, style, x, y, width, height, nullptr,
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
  DWORD error = towide(source, from);
  if (error != ERROR_SUCCESS) {
    fail("IOsCopyFile", source, kErrorPlatform, error);
    return;
  }
  error = towide(target, to);
  if (error != ERROR_SUCCESS) {
    fail("IOsCopyFile", target, kErrorPlatform, error);
    return;
  }
  if (std::wcscmp(from.chars, to.chars) == 0) {
    fail("IOsCopyFile", source, kErrorArgument, 0);
    return;
  }
  // Windows never replaces a read-only or hidden file by a copy; not every
  // implementation of the API keeps to that, so it is checked here.
  const DWORD existing = GetFileAttributesW(to.chars);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & kKeepOutAttributes) != 0) {
    fail("IOsCopyFile", target, kErrorPlatform, ERROR_ACCESS_DENIED);
    return;
  }
  if (!CopyFileW(from.chars, to.chars, FALSE)) {
    error = GetLastError();
    fail("IOsCopyFile", source, kErrorPlatform, error);
  }
}

void IOsDirChange(std::string_view folder) {
  begin();
  Text name;
  const DWORD error = towide(folder, name);
  if (error != ERROR_SUCCESS) {
    fail("IOsDirChange", folder, kErrorPlatform, error);
    return;
  }
  if (name.chars[0] == L'\0') {
    fail("IOsDirChange", folder, kErrorArgument, 0);
    return;
  }
  if (!SetCurrentDirectoryW(name.chars)) {
    const DWORD refused = GetLastError();
    fail("IOsDirChange", folder, kErrorPlatform, refused);
  }
}

void IOsCommand(std::string_view command, std::int32_t flags) {
  begin();
  Text line;  // CreateProcessW may write into the command line
  DWORD error = towide(command, line);
  if (error != ERROR_SUCCESS) {
    fail("IOsCommand", command, kErrorPlatform, error);
    return;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = (flags & kCommandHidden) != 0 ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.chars, nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &started)) {
    error = GetLastError();
    fail("IOsCommand", command, kErrorPlatform, error);
    return;
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  if ((flags & kCommandWait) != 0 && !waitforend(process.handle)) {
    error = GetLastError();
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
  DWORD error = towide(folder, where);
  if (error == ERROR_SUCCESS) error = towide(pattern, match);
  if (error != ERROR_SUCCESS) {
    fail("iosdirlist", pattern, kErrorPlatform, error);
    return;
  }
  // A blank folder is the current one; another one gets its separator.
  std::size_t wherelength = std::wcslen(where.chars);
  if (wherelength > 0 && folderpart(where.chars) != wherelength) {
    if (wherelength + 1 >= MAX_PATH) {
      fail("iosdirlist", folder, kErrorPlatform, ERROR_FILENAME_EXCED_RANGE);
      return;
    }
    where.chars[wherelength++] = L'\\';
  }
  if (!joinname(where.chars, wherelength, match.chars, search)) {
    fail("iosdirlist", pattern, kErrorPlatform, ERROR_FILENAME_EXCED_RANGE);
    return;
  }

  WIN32_FIND_DATAW found;
  Search listing(FindFirstFileW(search.chars, &found));
  if (listing.handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("iosdirlist", pattern, kErrorPlatform, error);
    return;
  }
  do {
    if (isdirectory(found) || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;
    if (count >= room) return;
    Shown name;
    show(found.cFileName, name);
    const std::size_t length = std::strlen(name.chars);
    const std::size_t taken = length < kListNameWidth ? length : kListNameWidth;
    char* slot = names[count++];
    std::memcpy(slot, name.chars, taken);
    std::memset(slot + taken, ' ', kListNameWidth - taken);
  } while (FindNextFileW(listing.handle, &found));
  error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) fail("iosdirlist", pattern, kErrorPlatform, error);
}

void IOsDeleteFile(std::string_view pattern) {
  begin();
  Text match;
  DWORD error = towide(pattern, match);
  if (error != ERROR_SUCCESS) {
    fail("IOsDeleteFile", pattern, kErrorPlatform, error);
    return;
  }
  // The search returns bare names: each is deleted in the pattern's folder.
  const std::size_t folderlength = folderpart(match.chars);

  WIN32_FIND_DATAW found;
  Search listing(FindFirstFileW(match.chars, &found));
  if (listing.handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("IOsDeleteFile", pattern, kErrorPlatform, error);
    return;
  }
  do {
    if (isdirectory(found)) continue;
    if (!isownentry(found.cFileName)) {
      failname("IOsDeleteFile", found.cFileName, ERROR_INVALID_NAME);
      continue;
    }
    Text victim;
    if (!joinname(match.chars, folderlength, found.cFileName, victim)) {
      failname("IOsDeleteFile", found.cFileName, ERROR_FILENAME_EXCED_RANGE);
      continue;
    }
    // Windows refuses to delete a read-only file; ensured here for every implementation.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      failname("IOsDeleteFile", found.cFileName, ERROR_ACCESS_DENIED);
      continue;
    }
    if (!DeleteFileW(victim.chars)) {
      error = GetLastError();
      failname("IOsDeleteFile", found.cFileName, error);
    }
  } while (FindNextFileW(listing.handle, &found));
  error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) fail("IOsDeleteFile", pattern, kErrorPlatform, error);
}

std::int32_t IOsSameFile(std::string_view first, std::string_view second) {
  begin();
  Handle onefile(INVALID_HANDLE_VALUE);
  Handle otherfile(INVALID_HANDLE_VALUE);
  Identity oneidentity;
  Identity otheridentity;
  DWORD error = identify(first, onefile, oneidentity);
  if (error != ERROR_SUCCESS) {
    fail("IOsSameFile", first, kErrorPlatform, error);
    return 0;
  }
  error = identify(second, otherfile, otheridentity);
  if (error != ERROR_SUCCESS) {
    fail("IOsSameFile", second, kErrorPlatform, error);
    return 0;
  }
  if (numbersfiles(oneidentity) && numbersfiles(otheridentity)) {
    return sameidentity(oneidentity, otheridentity) ? 1 : 0;
  }
  // A volume that numbers no file (some network servers give every file 0)
  // would make every folder the same: there the final paths tell.
  error = finalpath(onefile.handle, onepath);
  if (error != ERROR_SUCCESS) {
    fail("IOsSameFile", first, kErrorPlatform, error);
    return 0;
  }
  error = finalpath(otherfile.handle, otherpath);
  if (error != ERROR_SUCCESS) {
    fail("IOsSameFile", second, kErrorPlatform, error);
    return 0;
  }
  const bool same =
      CompareStringOrdinal(onepath.chars, -1, otherpath.chars, -1, TRUE) == CSTR_EQUAL;
  return same ? 1 : 0;
}

std::int32_t ilasterror() { return lasterror; }

std::uint32_t ilastoserror() { return lastoserror; }
