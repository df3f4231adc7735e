// The program's settings file (~/.config/Tessaryn/Vantor.conf), opened so
// that it is never something else's undoing.
//
// QSettings replaces its file on every save and reads it whole when opened.
// Where the file (or what its link leads to) is not a regular file (users
// link it to /dev/null to keep nothing; a FIFO; a device), neither may
// happen: reading a FIFO blocks start-up, reading a device may never end,
// and replacing either puts a regular file in its place. The settings are
// then read-only for the run: the program starts from the defaults, and what
// it changes lives in a private store that goes with the process.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// Where QSettings keeps the program's settings by default.
QString ProgramSettingsPath();

// Why the settings are read-only for this run; empty when they are not.
QString SettingsReadOnlyReason();

// The program's settings store: the file itself, or the private one when
// the file is read-only for this run.
std::unique_ptr<QSettings> OpenProgramSettings();

// The reason the settings are read-only, the first time it is asked for in
// this process (it is said once); empty afterwards and when they are not.
// (A settings file that changes while the process lives is told anew.)
QString TakeSettingsNotice();
