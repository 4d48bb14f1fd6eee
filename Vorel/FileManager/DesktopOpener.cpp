/*
 * Starts the configured editor on a local file, or passes the file to the desktop. The stored
 * entry is resolved to a program and arguments first; when nothing is stored, the entry is not
 * found or its Exec line is empty, control falls through to the desktop services.
 */
#include "FileManager/DesktopOpener.h"

#include "Core/UserDefaults.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace vorel {

namespace {

// The program and arguments of a desktop entry's Exec line for one file:
// %f, %F, %u and %U become the file, other field codes go.
std::optional<QStringList> commandOf(const QString& entryPath, const QString& file)
{
    QString path = entryPath;
    // A bare entry name is looked up in the applications folders, while an absolute path is used
    // as it stands.
    if (!QFileInfo(path).isAbsolute()) {
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entryPath);
        if (path.isEmpty()) return std::nullopt;
    }
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString exec = entry.value(QStringLiteral("Exec")).toString();
    QStringList words = QProcess::splitCommand(exec);
    if (words.isEmpty()) return std::nullopt;
    QStringList command;
    bool placed = false;
    for (const QString& word : words) {
        if (word == u"%f" || word == u"%F" || word == u"%u" || word == u"%U") {
            command << file;
            placed = true;
        } else if (!(word.size() == 2 && word.startsWith(u'%'))) {
            command << word;
        }
    }
    // With no file code in the line the file goes last: "edit --new %i" and /tmp/a.txt give edit,
    // --new, /tmp/a.txt.
    if (!placed) command << file;
    return command;
}

} // namespace

void openInDefaultEditor(const QString& localPath)
{
    const QString editor = UserDefaults::storedString(QStringLiteral("vorel.defaultEditorApp")).value_or(QString());
    if (!editor.isEmpty()) {
        if (auto command = commandOf(editor, localPath)) {
            // The list has at least one element here, because commandOf places the file in every
            // command it returns.
            const QString program = command->takeFirst();
            QProcess::startDetached(program, *command);
            return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(localPath));
}

} // namespace vorel
