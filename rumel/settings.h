// The two settings files of the suite, read once at the start of a run: the
// installation drive from the installation settings file, and the project
// folder from the suite's current-folder file on that drive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kDriveWidth = 2;
inline constexpr std::size_t kFolderWidth = 120;

inline constexpr std::string_view kInstallSettingsPath = "C:\\QOR\\NUDA.INI";
inline constexpr std::string_view kCurrentFolderFile = "\\dremy\\vesk\\CURDIR.INI";
inline constexpr std::string_view kUnset = "Unset";

// File numbers that the diagnostics show for each file.
inline constexpr int kInstallSettingsUnit = 20;
inline constexpr int kCurrentFolderUnit = 21;

struct Cdrv {
  char drive[kDriveWidth];   // every suite path starts with it
  char second[kDriveWidth];  // read from line 2, used by nothing
};
extern Cdrv cdrv;

/// Fills `cdrv` and the project-folder field from both settings files; on any
/// failure ends the process (status 2, or 1 when memory runs out) after a
/// diagnostic on standard error, so it returns only with both filled.
void readsettings(char (&folder)[kFolderWidth]);

/// Whether the project-folder field says that the suite has no current project.
bool isunset(const char (&folder)[kFolderWidth]);

/// The current-folder file's path, composed from the drive in `cdrv`.
std::string currentfolderpath();

// The reader beneath readsettings, open for the tests.

struct SettingsFailure {
  int status;          // process exit status
  std::string reason;  // last line of the diagnostic
};

struct SettingsFile {
  int fd = -1;
  bool writeonly = false;
  std::string path;  // as opened, without trailing blanks
  unsigned char buffer[512];
  std::size_t next = 0;
  std::size_t end = 0;
};

/// Opens an existing file for reading without ever creating or changing it.
std::optional<SettingsFailure> opensettings(SettingsFile& file, std::string_view path);

/// Reads the next line into a field of `width` bytes.
std::optional<SettingsFailure> readline(SettingsFile& file, char* field, std::size_t width);

/// Closes the file; reports nothing.
void closesettings(SettingsFile& file);

/// What a failure to open `path` with the platform error `error` ends with.
SettingsFailure openfailure(int error, std::string_view path);
