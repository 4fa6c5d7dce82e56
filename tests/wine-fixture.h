// Helpers for tests that lay out files on a Windows drive, start a program
// there and read what the stand-ins of the suite's programs logged.
#pragma once

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wine {

// Closes a kernel handle on every path.
struct Handle {
  HANDLE handle;
  explicit Handle(HANDLE h = nullptr) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  bool valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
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

// The tests spell every path in UTF-8 and hand it to the platform wide, so
// that a file of any name can be made, read, listed and removed.
inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

inline std::string utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// Characters that an ordinary file name may hold and that best-fit mapping
// into the code page turns into ':', '\', '/', '/' and '.'.
inline constexpr char kFullwidthColon[] = "\uFF1A";
inline constexpr char kFullwidthReverseSolidus[] = "\uFF3C";
inline constexpr char kFullwidthSolidus[] = "\uFF0F";
inline constexpr char kDivisionSlash[] = "\u2215";
inline constexpr char kFullwidthFullStop[] = "\uFF0E";

// A path of the build tree as Wine's Z: drive shows it.
inline std::string fromunix(std::string_view path) {
  std::string windows = "Z:";
  for (char c : path) windows += c == '/' ? '\\' : c;
  return windows;
}

inline std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '\\';
  path += name;
  return path;
}

inline ULONGLONG ticks(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return value.QuadPart;
}

inline ULONGLONG now() {
  FILETIME time;
  GetSystemTimePreciseAsFileTime(&time);
  return ticks(time);
}

inline DWORD attributes(const std::string& path) { return GetFileAttributesW(widen(path).c_str()); }

inline bool exists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

inline bool isfolder(const std::string& path) {
  const DWORD found = attributes(path);
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

inline bool isfile(const std::string& path) {
  const DWORD found = attributes(path);
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool makefolder(const std::string& path) {
  if (CreateDirectoryW(widen(path).c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && isfolder(path);
}

// Gives a file or folder these attributes. Read-only comes last: an ordinary
// account cannot give a file that is read-only already any other attribute
// under Wine, which keeps those in an extended attribute of the Unix file.
inline bool setattributes(const std::string& path, DWORD wanted) {
  const std::wstring wide = widen(path);
  const DWORD others = wanted & ~FILE_ATTRIBUTE_READONLY;
  if (others != wanted && others != 0 && !SetFileAttributesW(wide.c_str(), others)) return false;
  return SetFileAttributesW(wide.c_str(), wanted) != 0;
}

// Creates or replaces a file holding exactly these bytes, then gives it the attributes.
inline bool makefile(const std::string& path, std::string_view bytes,
                     DWORD extra = FILE_ATTRIBUTE_NORMAL) {
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  if (!WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return false;
  }
  if (written != bytes.size()) return false;
  if (extra == FILE_ATTRIBUTE_NORMAL) return true;
  CloseHandle(file.handle);
  file.handle = nullptr;
  return setattributes(path, extra);
}

// The file's bytes; nothing when it cannot be read.
inline std::optional<std::string> readfile(const std::string& path) {
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.append(chunk, got);
  }
  return bytes;
}

// The names in a folder as the platform spells them, sorted; "." and ".." left out.
inline std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry;
  Search search(FindFirstFileW(widen(join(folder, "*")).c_str(), &entry));
  if (search.handle == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") found.push_back(utf8(name));
  } while (FindNextFileW(search.handle, &entry));
  std::sort(found.begin(), found.end());
  return found;
}

inline constexpr DWORD kBusyLimitMs = 20000;
inline constexpr DWORD kBusyStepMs = 50;

// A program's console host can hold its file or folder for a moment after the
// program has ended: a removal that finds it busy tries again for a while.
template <typename Removal>
bool removepatiently(Removal removal) {
  for (DWORD waited = 0; !removal(); waited += kBusyStepMs) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
    if (waited >= kBusyLimitMs) return false;
    Sleep(kBusyStepMs);
  }
  return true;
}

// Deletes a file or a whole folder, read-only and hidden entries included.
inline bool removetree(const std::string& path) {
  const DWORD found = attributes(path);
  if (found == INVALID_FILE_ATTRIBUTES) return true;
  setattributes(path, FILE_ATTRIBUTE_NORMAL);
  const std::wstring wide = widen(path);
  if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return removepatiently([&] { return DeleteFileW(wide.c_str()) != 0; });
  }
  bool removed = true;
  for (const std::string& name : names(path)) removed = removetree(join(path, name)) && removed;
  return removepatiently([&] { return RemoveDirectoryW(wide.c_str()) != 0; }) && removed;
}

// The account that runs this program, as the DACLs of its files name it.
inline std::vector<DWORD> ownaccount() {
  std::vector<DWORD> user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  Handle held(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size / sizeof(DWORD) + 1);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  return user;
}

// Lets this program's account do no more than `granted` with a file or
// folder, the Windows way: a DACL of one entry for the account, or of none
// when nothing is granted. The owner may always rewrite the DACL, but a limit
// can keep it from opening the file again: a handle that may rewrite it is
// held meanwhile, and the former DACL comes back at the end, so that the file
// can be removed.
class Limit {
 public:
  Limit(const std::string& path, DWORD granted)
      : handle_(CreateFileW(widen(path).c_str(), READ_CONTROL | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
    if (!handle_.valid()) return;
    DWORD size = 0;
    GetKernelObjectSecurity(handle_.handle, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    former_.resize(size / sizeof(DWORD) + 1);
    if (!GetKernelObjectSecurity(handle_.handle, DACL_SECURITY_INFORMATION, former_.data(), size,
                                 &size)) {
      return;
    }
    std::vector<DWORD> user = ownaccount();
    if (user.empty()) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclsize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<DWORD> acl(aclsize / sizeof(DWORD) + 1);
    PACL list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, aclsize, ACL_REVISION)) return;
    if (granted != 0 && !AddAccessAllowedAce(list, ACL_REVISION, granted, sid)) return;
    SECURITY_DESCRIPTOR limited;
    if (!InitializeSecurityDescriptor(&limited, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&limited, TRUE, list, FALSE)) {
      return;
    }
    applied_ = SetKernelObjectSecurity(handle_.handle, DACL_SECURITY_INFORMATION, &limited) != 0;
  }
  Limit(const Limit&) = delete;
  Limit& operator=(const Limit&) = delete;
  ~Limit() {
    if (applied_)
      SetKernelObjectSecurity(handle_.handle, DACL_SECURITY_INFORMATION, former_.data());
  }

  bool applied() const { return applied_; }

 private:
  Handle handle_;
  std::vector<DWORD> former_;  // a security descriptor, DWORD-aligned
  bool applied_ = false;
};

// What a stand-in logged about one start of a program.
struct Start {
  std::string name;
  std::string command;
  std::string folder;
  std::string show;
  std::string module;
  ULONGLONG time = 0;
};

struct End {
  std::string name;
  ULONGLONG time = 0;
};

inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// The lines of a text without their line ends; a final line end starts no line.
inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> found = split(text, '\n');
  if (!found.empty() && found.back().empty()) found.pop_back();
  for (std::string& line : found) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return found;
}

// The stand-ins' log: every start and end in the order they were written.
struct Log {
  std::vector<std::string> events;  // "start NAME" or "end NAME"
  std::vector<Start> starts;
  std::vector<End> ends;
  std::vector<std::string> unreadable;

  explicit Log(std::string_view text) {
    constexpr std::size_t kStartFields = 7;
    constexpr std::size_t kEndFields = 3;
    for (const std::string& line : lines(text)) {
      const std::vector<std::string> fields = split(line, '|');
      if (fields.size() == kStartFields && fields[0] == "start") {
        starts.push_back(
            {fields[1], fields[2], fields[3], fields[4], fields[5], std::stoull(fields[6])});
      } else if (fields.size() == kEndFields && fields[0] == "end") {
        ends.push_back({fields[1], std::stoull(fields[2])});
      } else {
        unreadable.push_back(line);
        continue;
      }
      events.push_back(fields[0] + " " + fields[1]);
    }
  }

  const Start* started(std::string_view name) const {
    for (const Start& start : starts) {
      if (start.name == name) return &start;
    }
    return nullptr;
  }

  const End* ended(std::string_view name) const {
    for (const End& end : ends) {
      if (end.name == name) return &end;
    }
    return nullptr;
  }
};

// How a program started by run() and every process it started in turn ended.
struct Finished {
  bool ended = false;    // the program ended within the limit
  bool settled = false;  // so did every process that it started
  DWORD status = 0;
  ULONGLONG endseen = 0;  // a time no earlier than the program's end
  std::string out;
  std::string err;
};

inline constexpr DWORD kProgramLimitMs = 60000;
inline constexpr DWORD kSettleLimitMs = 30000;
inline constexpr DWORD kSettlePollMs = 20;

inline Handle inheritablefile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  return Handle(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Waits until no process of the job is left.
inline bool settle(HANDLE job) {
  for (DWORD waited = 0; waited < kSettleLimitMs; waited += kSettlePollMs) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
      return false;
    }
    if (accounting.ActiveProcesses == 0) return true;
    Sleep(kSettlePollMs);
  }
  return false;
}

// Starts the program in a folder with standard output and error going to two
// files, waits for its end and for the end of every process it started (they
// all share one job), and collects both outputs. Nothing of it outlives the call.
inline Finished run(const std::string& program, const std::string& folder,
                    const std::string& outpath, const std::string& errpath) {
  Finished finished;
  Handle job(CreateJobObjectA(nullptr, nullptr));
  if (!job.valid()) return finished;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return finished;
  }
  {
    Handle out = inheritablefile(outpath);
    Handle err = inheritablefile(errpath);
    if (!out.valid() || !err.valid()) return finished;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.handle;
    startup.hStdError = err.handle;
    std::wstring line = L"\"" + widen(program) + L"\"";
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, widen(folder).c_str(), &startup, &started)) {
      return finished;
    }
    Handle process(started.hProcess);
    Handle thread(started.hThread);
    if (!AssignProcessToJobObject(job.handle, process.handle)) {
      TerminateProcess(process.handle, 1);
      return finished;
    }
    ResumeThread(thread.handle);
    finished.ended = WaitForSingleObject(process.handle, kProgramLimitMs) == WAIT_OBJECT_0;
    finished.endseen = now();
    if (!finished.ended || !GetExitCodeProcess(process.handle, &finished.status)) {
      TerminateJobObject(job.handle, 1);
      return finished;
    }
  }
  finished.settled = settle(job.handle);
  finished.out = readfile(outpath).value_or("");
  finished.err = readfile(errpath).value_or("");
  return finished;
}

}  // namespace wine
