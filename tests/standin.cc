// Stands in for one of the suite's sibling programs: it logs how it was
// started and how it ends, and does what its environment asks of it, so that a
// test can see what the launcher ran, where, in which order and how.
// Its name is the base name of its own program file, upper-cased.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char kLogVariable[] = "STANDIN_LOG";
constexpr char kVariablePrefix[] = "STANDIN_";
constexpr char kK7DSuffix[] = "_K7D";
constexpr char kSleepSuffix[] = "_SLEEP_MS";
constexpr char kExitSuffix[] = "_EXIT";
constexpr char kDefaultShow[] = "default";
constexpr char kSeparator[] = "|";
constexpr DWORD kNameRoom = MAX_PATH;
constexpr DWORD kValueRoom = 32768;  // the largest environment value
constexpr int kDecimal = 10;

std::string name;
std::string logpath;

// The variable's value, or false when it is not set.
bool environment(const std::string& variable, std::string& value) {
  std::string room(kValueRoom, '\0');
  const DWORD length = GetEnvironmentVariableA(variable.c_str(), room.data(), kValueRoom);
  if (length == 0 || length >= kValueRoom) return false;
  value.assign(room.data(), length);
  return true;
}

bool ownvariable(const char* suffix, std::string& value) {
  return environment(kVariablePrefix + name + suffix, value);
}

std::string now() {
  FILETIME time;
  GetSystemTimePreciseAsFileTime(&time);
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return std::to_string(ticks.QuadPart);
}

// One write per line: stand-ins running side by side never split a line.
void writelog(const std::string& line) {
  if (logpath.empty()) return;
  HANDLE log = CreateFileA(logpath.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
}

std::string modulepath() {
  char path[kNameRoom];
  const DWORD length = GetModuleFileNameA(nullptr, path, kNameRoom);
  if (length == 0 || length >= kNameRoom) return std::string();
  return std::string(path, length);
}

std::string basename(const std::string& path) {
  std::string base = path.substr(path.find_last_of("\\/:") + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return base;
}

std::string currentfolder() {
  char folder[kNameRoom];
  const DWORD length = GetCurrentDirectoryA(kNameRoom, folder);
  if (length == 0 || length >= kNameRoom) return std::string();
  return std::string(folder, length);
}

std::string show() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return kDefaultShow;
  return std::to_string(startup.wShowWindow);
}

void makefile(const std::string& file) {
  HANDLE made = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string module = modulepath();
  name = basename(module);
  environment(kLogVariable, logpath);

  writelog(std::string("start") + kSeparator + name + kSeparator + GetCommandLineA() + kSeparator +
           currentfolder() + kSeparator + show() + kSeparator + module + kSeparator + now());

  std::string value;
  if (ownvariable(kK7DSuffix, value)) makefile(value);
  if (ownvariable(kSleepSuffix, value)) Sleep(std::strtoul(value.c_str(), nullptr, kDecimal));
  int status = 0;
  if (ownvariable(kExitSuffix, value)) status = std::atoi(value.c_str());

  writelog(std::string("end") + kSeparator + name + kSeparator + now());
  return status;
}
