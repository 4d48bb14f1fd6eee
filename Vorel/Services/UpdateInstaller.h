#pragma once

#include <QByteArray>
#include <QString>

namespace vorel {

// Puts a downloaded, signed release in place of the installed program folder.
// prepare() checks the archive against its signed SHA-256 and unpacks it
// beside the program folder (same file system); install() then swaps the two
// folders in one atomic step, so a program folder is always complete, old or
// new. Both block: prepare runs on a worker thread, install at quit or when
// the idle rule allows it.
class UpdateInstaller {
public:
    struct Step {
        bool ok = false;
        QString path;    // the unpacked folder, after prepare()
        QString failure; // why not, in the user's words
    };

    static Step prepare(const QString& archivePath, const QByteArray& expectedSha256, const QString& programFolder);
    static Step install(const QString& preparedFolder, const QString& programFolder);
    // Removes a prepared folder that will not be installed.
    static void discard(const QString& preparedFolder);

    // The SHA-256 of a file, read in pieces; empty when it cannot be read.
    static QByteArray sha256OfFile(const QString& path);
};

} // namespace vorel
