/*
 * Works in two calls that share no state except the folder path: prepare() verifies and unpacks an
 * archive and returns the new folder in Step::path, and install() takes that path and puts it in
 * the program's place. A prepared folder that is not going to be installed has to be given to
 * discard().
 */
#include "Services/UpdateInstaller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

QString installerText(const char* source) { return QCoreApplication::translate("UpdateInstaller", source); }

UpdateInstaller::Step failed(const QString& why) { return {false, {}, why}; }

} // namespace

QByteArray UpdateInstaller::sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result();
}

UpdateInstaller::Step UpdateInstaller::prepare(const QString& archivePath, const QByteArray& expectedSha256,
    const QString& programFolder)
{
    // sha256OfFile() returns an empty array when the file can't be read, which would equal an
    // empty expected digest, so that case is refused separately.
    if (sha256OfFile(archivePath) != expectedSha256 || expectedSha256.isEmpty())
        return failed(installerText("The downloaded update does not match its signature."));
    const QFileInfo program(programFolder);
    // For /opt/app this makes /opt/app.update- plus six characters. A sibling is needed because
    // rename works within one file system. mkdtemp writes the real name into this buffer, which is
    // then used below.
    QByteArray pattern = QFile::encodeName(program.absoluteFilePath() + QStringLiteral(".update-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return failed(installerText("The update could not be unpacked: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const QString staging = QFile::decodeName(pattern);
    QProcess tar;
    tar.setProgram(QStringLiteral("tar"));
    tar.setArguments({QStringLiteral("-xzf"), archivePath, QStringLiteral("-C"), staging,
        QStringLiteral("--no-same-owner")});
    tar.start();
    // waitForFinished() also returns false when tar could not be started or is still running after
    // 600000 ms.
    if (!tar.waitForFinished(10 * 60 * 1000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        discard(staging);
        return failed(installerText("The update could not be unpacked."));
    }
    // The new folder takes the installed one's permissions, not mkdtemp's 0700.
    struct stat status {};
    if (::stat(QFile::encodeName(program.absoluteFilePath()).constData(), &status) == 0)
        ::chmod(pattern.constData(), status.st_mode & 07777);
    else
        ::chmod(pattern.constData(), 0755);
    return {true, staging, {}};
}

UpdateInstaller::Step UpdateInstaller::install(const QString& preparedFolder, const QString& programFolder)
{
    const QByteArray from = QFile::encodeName(preparedFolder);
    const QByteArray to = QFile::encodeName(QFileInfo(programFolder).absoluteFilePath());
    // With no installed folder a plain rename is enough, and the exchange below would fail because
    // it needs both names to exist.
    if (!QFileInfo::exists(programFolder)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return failed(installerText("The update could not be installed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return {true, programFolder, {}};
    }
    // One step: both names always lead to a whole folder.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        return failed(installerText("The update could not be installed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    discard(preparedFolder); // now the old program
    return {true, programFolder, {}};
}

void UpdateInstaller::discard(const QString& preparedFolder)
{
    // QDir of an empty path means the current directory, which would otherwise be removed.
    if (!preparedFolder.isEmpty()) QDir(preparedFolder).removeRecursively();
}

} // namespace vorel
