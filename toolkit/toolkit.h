// The GUI and operating-system toolkit that the launcher drives.
//
// Texts are fixed-length bytes in the ANSI code page: an operation takes
// exactly the bytes it is given.
// A failed operation returns normally and keeps the failure as the last error,
// which ilasterror() and ilastoserror() report until the next operation; with the environment
// variable TKDEBUG set, each failure is also reported on standard error.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::int32_t kTitleWidth = 80;
inline constexpr std::int32_t kListNameWidth = 12;

// WindowDescription flags: the window is never shown.
inline constexpr std::int32_t kWindowHidden = 128;

// IOsCommand flags.
inline constexpr std::int32_t kCommandHidden = 1;  // start the program's window hidden
inline constexpr std::int32_t kCommandWait = 2;    // return when the program has ended

// Last error numbers.
inline constexpr std::int32_t kErrorNone = 0;
inline constexpr std::int32_t kErrorPlatform = 1;  // the platform refused: see ilastoserror()
inline constexpr std::int32_t kErrorArgument = 2;  // the toolkit refused the arguments itself

struct WindowDescription {
  std::int32_t flags;
  std::int32_t x;       // negative: centred
  std::int32_t y;       // negative: centred
  std::int32_t width;   // below 1: 80 % of the screen
  std::int32_t height;  // below 1: 80 % of the screen
  std::int32_t menu;    // menu resource by its low 16 bits; 0: none
  char title[kTitleWidth];
};

using ListName = char[kListNameWidth];

/// Makes the toolkit ready; `settings` names its own settings file, a blank none. Cannot fail.
void winitialise(std::string_view settings);

/// Opens the main window as described; when the window cannot be made, shows a message box and
/// ends the process with status 0.
void WindowOpen(const WindowDescription& window);

/// Destroys every toolkit window and drawing resource and shows nothing; the toolkit stays ready.
void windowclose();

/// Position, from 1, of the last character that is neither a blank nor a NUL; 0 when none.
std::int32_t iactuallength(std::string_view text);

/// Copies a file (trailing blanks of both texts ignored), replacing an existing target unless it
/// is read-only or hidden; the same text for both copies nothing. Failure: the last error.
void IOsCopyFile(std::string_view source, std::string_view target);

/// Makes a folder (trailing blanks ignored) the current folder; an empty name, a missing folder
/// and one that cannot be entered are refused and leave the current folder. Failure: the last
/// error.
void IOsDirChange(std::string_view folder);

/// Starts the command (trailing blanks dropped; no arguments, no interpreter) found by the
/// platform's program search; kCommandHidden hides its window, kCommandWait returns when it
/// ends. Failure to start: the last error, and nothing waits.
void IOsCommand(std::string_view command, std::int32_t flags);

/// Lists the files of a folder (a blank: the current one) that match a wildcard pattern, hidden
/// files and folders left out, into at most `count` names; sets `count` to the number stored.
/// Failure: the last error, with the names stored so far counted.
void iosdirlist(std::string_view folder, std::string_view pattern, ListName* names,
                std::int32_t& count);

/// Deletes every file of the pattern's folder that matches it, each by the exact name the platform
/// listed, whatever characters it holds; read-only files and files in use stay, and the rest are
/// still deleted. Failure: the last error.
void IOsDeleteFile(std::string_view pattern);

/// 1 when both paths (trailing blanks ignored) name the same existing file or folder, judged by
/// the volume and file number (the final paths where a volume numbers no file), not by the texts;
/// 0 otherwise. Failure: the last error.
std::int32_t IOsSameFile(std::string_view first, std::string_view second);

/// The toolkit's number for the failure of the last operation, kErrorNone when it succeeded.
std::int32_t ilasterror();

/// The platform's error number of the last failure, 0 when the toolkit refused by itself.
std::uint32_t ilastoserror();
