#pragma once

#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vorel::test {

// The bytes the keylog shell (keylog_shell.py) has received, from the file
// it writes them to: pass `shell` as the login shell of the terminals.
class KeyLog {
public:
    static constexpr const char* shell = VOREL_KEYLOG_SHELL;

    KeyLog()
        : path_(QString::fromStdString(makeTempDir("keys")) + QStringLiteral("/keylog"))
    {
        qputenv("VOREL_KEYLOG", path_.toLocal8Bit());
    }

    // Everything received so far, as hex digits ("1b62" for Escape b).
    QString hex() const
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromLatin1(file.readAll()).remove(u'\n');
    }
    // Everything received so far, as the bytes themselves.
    QByteArray bytes() const { return QByteArray::fromHex(hex().toLatin1()); }

private:
    QString path_;
};

} // namespace vorel::test
