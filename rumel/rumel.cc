#include "rumel/rumel.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "rumel/field.h"
#include "rumel/settings.h"
#include "toolkit/toolkit.h"

namespace {

constexpr std::string_view kNoSettingsFile = " ";
constexpr std::string_view kCurrentFolder = " ";
constexpr std::string_view kWindowTitle = "rumel";
constexpr std::int32_t kCentred = -1;
constexpr std::int32_t kDefaultSize = 0;
constexpr std::int32_t kNoMenu = 0;

constexpr std::string_view kSeparator = "\\";
constexpr std::string_view kProgramFolder = "\\DREMY\\VESK\\PROGS";
constexpr std::string_view kSource1 = "\\DREMY\\VESK\\PROGS\\redaduv.EXE";
constexpr std::string_view kSource2 = "\\DREMY\\VESK\\PROGS\\R7EVAVEV.EXE";
constexpr std::string_view kSource3 = "\\DREMY\\VESK\\PROGS\\myrok.EXE";
constexpr std::string_view kTarget1 = "\\redaduv.EXE";
constexpr std::string_view kTarget2 = "\\R7EVAVEV.EXE";
constexpr std::string_view kTarget3 = "\\myrok.EXE";

constexpr std::string_view kCommand1 = "REDADUV.EXE";
constexpr std::string_view kCommand2 = "R7EVAVEV.EXE ";  // the toolkit drops the blank
constexpr std::string_view kCommand3 = "MYROK.EXE";
constexpr std::int32_t kHiddenAndWaited = kCommandHidden | kCommandWait;
constexpr std::int32_t kShownNotWaited = 0;

// A "*.K7D" file left in the folder keeps the third program from starting.
constexpr std::string_view kHoldPattern = "*.K7D";
constexpr std::int32_t kListRoom = 9;

constexpr std::string_view kDeletePRN = "*.PRN";
constexpr std::string_view kDeleteVSK = "*.VSK";
constexpr std::string_view kDeleteEER = "*.EER";
constexpr std::string_view kDeleteEXE = "*.EXE";

constexpr int kRefusedStatus = 2;

[[noreturn]] void refuse(std::string_view what, std::string_view path) {
  std::string text = "rumel: ";
  text += what;
  text += " '";
  text += path;
  text += "'\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(kRefusedStatus);
}

std::string joined(std::string_view head, std::string_view tail) {
  std::string path(head);
  path += tail;
  return path;
}

void copyprogram(std::string_view drive, std::string_view source, std::string_view folder,
                 std::string_view target) {
  try {
    IOsCopyFile(joined(drive, source), joined(folder, target));
  } catch (const std::bad_alloc&) {
    // Without its path texts this copy is not attempted; the run goes on.
  }
}

}  // namespace

void rumel() {
  winitialise(kNoSettingsFile);

  WindowDescription window{};
  window.flags = kWindowHidden;
  window.x = kCentred;
  window.y = kCentred;
  window.width = kDefaultSize;
  window.height = kDefaultSize;
  window.menu = kNoMenu;
  setfield(window.title, kTitleWidth, kWindowTitle);
  WindowOpen(window);

  char folderfield[kFolderWidth];
  readsettings(folderfield);
  if (isunset(folderfield)) return;

  const std::int32_t length = iactuallength({folderfield, kFolderWidth});
  // The copies and deletions of an empty project folder would land in the root
  // of the current drive and in the folder the launcher was started from.
  if (length == 0) refuse("no project folder is named in", currentfolderpath());
  const std::string_view folder(folderfield, static_cast<std::size_t>(length));
  const std::string_view drive(cdrv.drive, kDriveWidth);
  // The copies land in folder + "\name" and the rest of the run works in the
  // folder itself: both must be one existing folder. A bare drive ("C:") or a
  // lone "\" would put the copies in a root and run somewhere else.
  if (IOsSameFile(folder, joined(folder, kSeparator)) != 1) {
    refuse("cannot use the project folder", folder);
  }

  // Run in the program folder itself, the copies have nothing to do and the
  // installed programs must survive the deletions.
  const bool inprograms = IOsSameFile(folder, joined(drive, kProgramFolder)) == 1;
  if (!inprograms) {
    copyprogram(drive, kSource1, folder, kTarget1);
    copyprogram(drive, kSource2, folder, kTarget2);
    copyprogram(drive, kSource3, folder, kTarget3);
  }

  IOsDirChange(folder);
  // Otherwise the programs would run and the deletions act in the start folder.
  if (ilasterror() != kErrorNone) refuse("cannot enter the project folder", folder);
  windowclose();

  IOsCommand(kCommand1, kHiddenAndWaited);
  IOsCommand(kCommand2, kHiddenAndWaited);

  ListName names[kListRoom];
  std::int32_t count = kListRoom;
  iosdirlist(kCurrentFolder, kHoldPattern, names, count);
  if (count == 0) IOsCommand(kCommand3, kShownNotWaited);

  IOsDeleteFile(kDeletePRN);
  IOsDeleteFile(kDeleteVSK);
  IOsDeleteFile(kDeleteEER);
  if (!inprograms) IOsDeleteFile(kDeleteEXE);
}
