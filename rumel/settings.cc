/*
 * Reads the suite's two settings files through a small buffered byte reader over POSIX descriptors
 * opened in binary mode, so control bytes stay data. readsettings first reads two drive fields
 * from the installation file into cdrv. It then builds the current-folder file's path from
 * cdrv.drive, which is why that order is needed, and reads the project-folder field. Each step
 * returns an optional failure, and check turns a failure into a diagnostic on standard error and
 * ends the process. A line ends at LF, at CR LF or at a lone CR.
 */
#include "rumel/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <source_location>

#include "rumel/field.h"

Cdrv cdrv;

namespace {

constexpr int kFailedStatus = 2;
constexpr int kMemoryStatus = 1;
constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;
constexpr int kEndOfFile = -1;
constexpr int kReadError = -2;

constexpr std::string_view kEndOfFileText = "End of file";
constexpr std::string_view kWriteOnlyText = "Cannot read from file opened for WRITE";

std::string quoted(std::string_view before, std::string_view path, std::string_view after) {
  std::string text(before);
  text += path;
  text += after;
  return text;
}

// ENOMEM gets status 1, so check prints the out-of-memory form; every other error gets status 2
// with strerror's text.
SettingsFailure platformfailure(int error) {
  return {error == ENOMEM ? kMemoryStatus : kFailedStatus, std::strerror(error)};
}

// The next byte, or kEndOfFile, or kReadError with errno set.
int peekbyte(SettingsFile& file) {
  // The buffer is refilled only once next has reached end, and a refill resets both, so next
  // always indexes a byte that was read.
  if (file.next == file.end) {
    const auto got = ::read(file.fd, file.buffer, sizeof file.buffer);
    if (got < 0) return kReadError;
    if (got == 0) return kEndOfFile;
    file.next = 0;
    file.end = static_cast<std::size_t>(got);
  }
  // The buffer holds unsigned chars, so data bytes come back as 0..255 and never collide with the
  // negative markers.
  return file.buffer[file.next];
}

int getbyte(SettingsFile& file) {
  const int byte = peekbyte(file);
  // Only a real byte is consumed; end of file and read errors leave next where it was.
  if (byte >= 0) ++file.next;
  return byte;
}

std::string diagnosticplace(const std::source_location& where) {
  return std::string("At ") + where.file_name() + ":" + std::to_string(where.line());
}

// Ends the process for a failed step of readsettings.
void check(const std::optional<SettingsFailure>& failure, const SettingsFile& file, int unit,
           bool reading, std::source_location where = std::source_location::current()) {
  // A memory failure prints the same two lines as main's handler. Any other failure prints the
  // source place twice and the unit number. Failures from readline also add the path, since the
  // open failures already name it in their reason.
  if (!failure) return;
  std::string text;
  if (failure->status == kMemoryStatus) {
    text = "Operating system error: " + failure->reason + "\nMemory allocation failed\n";
  } else {
    const std::string place = diagnosticplace(where);
    text = place + " in readsettings\n";
    text += place + ": file " + std::to_string(unit);
    if (reading) text += quoted(", '", file.path, "'");
    text += "\nRuntime error: " + failure->reason + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(failure->status);
}

}  // namespace

SettingsFailure openfailure(int error, std::string_view path) {
  switch (error) {
    case ENOENT:
      return {kFailedStatus, quoted("File '", path, "' does not exist")};
    case EACCES:
      return {kFailedStatus, quoted("Permission denied trying to open file '", path, "'")};
    case EISDIR:
      return {kFailedStatus, quoted("'", path, "' is a directory")};
    default:
      return platformfailure(error);
  }
}

std::optional<SettingsFailure> opensettings(SettingsFile& file, std::string_view path) {
  // Trailing blanks are cut. For an all-blank path find_last_not_of gives npos, and npos + 1 wraps
  // to 0, so the path is empty.
  file.path = std::string(path.substr(0, path.find_last_not_of(' ') + 1));
  // A NUL would cut the name short and open some other file.
  if (file.path.find('\0') != std::string::npos) return openfailure(ENOENT, file.path);
  // Without O_CREAT nothing is ever created, and the file is never written:
  // write access is only asked for so that the platform says which access it allows.
  file.fd = ::open(file.path.c_str(), O_RDWR | O_BINARY);
  // When read-write is refused, a read-only open follows, and a write-only open follows that. A
  // file that opens only for writing sets writeonly, so readline fails with the write-only text
  // instead of an open failure.
  if (file.fd < 0 && (errno == EACCES || errno == EROFS)) {
    file.fd = ::open(file.path.c_str(), O_RDONLY | O_BINARY);
    if (file.fd < 0 && errno == EACCES) {
      file.fd = ::open(file.path.c_str(), O_WRONLY | O_BINARY);
      file.writeonly = file.fd >= 0;
    }
  }
  // errno comes from the last open tried, and it chooses the message.
  if (file.fd < 0) return openfailure(errno, file.path);
  return std::nullopt;
}

std::optional<SettingsFailure> readline(SettingsFile& file, char* field, std::size_t width) {
  if (file.writeonly) return SettingsFailure{kFailedStatus, std::string(kWriteOnlyText)};
  std::size_t taken = 0;
  bool ended = false;
  while (taken < width) {
    const int byte = getbyte(file);
    if (byte == kReadError) return platformfailure(errno);
    if (byte == kEndOfFile) {
      // End of file counts as a failure only when the line has no byte at all. A last line without
      // a line end, such as "C:", is still returned.
      if (taken == 0) return SettingsFailure{kFailedStatus, std::string(kEndOfFileText)};
      ended = true;
      break;
    }
    if (byte == kLF) {
      ended = true;
      break;
    }
    if (byte == kCR) {
      // CR LF is one line end; a lone CR leaves the next byte for the next read.
      const int after = peekbyte(file);
      if (after == kReadError) return platformfailure(errno);
      // The LF is already buffered by peekbyte, so moving next past it consumes it.
      if (after == kLF) ++file.next;
      ended = true;
      break;
    }
    field[taken++] = static_cast<char>(byte);
  }
  // The field filled before any line end. With width 2 and the line "c:\QOR\elsewhere", the field
  // takes "c:" and the rest is dropped.
  if (!ended) {
    // A full field: the rest of the line is skipped, CRs included.
    for (;;) {
      const int byte = getbyte(file);
      if (byte == kReadError) return platformfailure(errno);
      // Unlike the loop above, this skip ends only at LF or end of file, so a lone CR does not end
      // the line here.
      if (byte == kEndOfFile || byte == kLF) break;
    }
  }
  // The unused tail of the field is blank-padded, e.g. width 2 after one byte gets one blank.
  setfield(field + taken, width - taken, {});
  return std::nullopt;
}

void closesettings(SettingsFile& file) {
  // fd is reset to -1, so a second call closes nothing.
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

std::string currentfolderpath() {
  // The two drive bytes are used exactly as read, so "c:" gives "c:\dremy\vesk\CURDIR.INI".
  std::string path(cdrv.drive, kDriveWidth);
  path += kCurrentFolderFile;
  return path;
}

bool isunset(const char (&folder)[kFolderWidth]) {
  // "Unset   " matches, but "unset", " Unset" and "Unset\t" do not.
  return fieldequals({folder, kFolderWidth}, kUnset);
}

void readsettings(char (&folder)[kFolderWidth]) {
  try {
    SettingsFile install;
    check(opensettings(install, kInstallSettingsPath), install, kInstallSettingsUnit, false);
    check(readline(install, cdrv.drive, kDriveWidth), install, kInstallSettingsUnit, true);
    check(readline(install, cdrv.second, kDriveWidth), install, kInstallSettingsUnit, true);
    closesettings(install);

    SettingsFile current;
    // This path depends on cdrv.drive, which the installation file's first line has just filled.
    check(opensettings(current, currentfolderpath()), current, kCurrentFolderUnit, false);
    check(readline(current, folder, kFolderWidth), current, kCurrentFolderUnit, true);
    closesettings(current);
  } catch (const std::bad_alloc&) {
    // String building can throw bad_alloc. It is reported as a memory failure, with unit 0 and an
    // empty file.
    check(platformfailure(ENOMEM), SettingsFile{}, 0, false);
  }
}
