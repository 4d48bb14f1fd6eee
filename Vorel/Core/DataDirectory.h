#pragma once

#include <QString>
#include <QStringList>

namespace vorel {

// The folder that holds the application's data files: VOREL_DATA_DIR when it
// is an absolute path, else the XDG data folder plus "Vorel". Looked up on
// every call and created when nothing exists at its path; never fails.
QString dataDirectory();

// dataDirectory() plus one path component, created the same way.
QString dataSubdirectory(const QString& name);

// A data file that exists but cannot be read or decoded must never be
// overwritten: before a store writes a fresh file it calls this, which renames
// the file to "<name>.unreadable-<UTC timestamp>" beside it, logs that and
// remembers the new path for the main window to tell the user. Returns the new
// path, or an empty string when nothing was there or the rename failed (the
// caller must then not write over the file).
QString setAsideUnreadableFile(const QString& path);

// A data file of which only some records could be decoded: the store goes on
// with the good ones and will write them back, so the whole original is
// copied beside it first, under the same kind of name, and remembered for the
// same alert. Returns the copy's path, or an empty string when nothing was
// there or the copy failed.
QString copyAsidePartlyReadFile(const QString& path);

// The files set aside so far in this process, oldest first.
QStringList setAsideFiles();
// Those of them that are copies of a partly read file, whose readable records
// the store went on with.
QStringList partlyReadFiles();

} // namespace vorel
