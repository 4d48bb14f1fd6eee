#include "Services/FeedbackReporter.h"

#include "Core/Log.h"
#include "Core/UserDefaults.h"

#include <QFile>

namespace vorel {

namespace {
const QString cleanExitKey = QStringLiteral("vorel.cleanExit");
} // namespace

bool FeedbackReporter::isDebuggerAttached(const QString& processStatusPath)
{
    QFile file(processStatusPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Files under /proc report a size of 0: readAll() reads on to the real end.
    const QByteArray status = file.readAll();
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("TracerPid:")) continue;
        bool ok = false;
        const qlonglong tracer = line.mid(10).trimmed().toLongLong(&ok);
        return ok && tracer != 0;
    }
    return false;
}

bool FeedbackReporter::lastRunEndedUncleanly(const QString& processStatusPath)
{
    const QVariant stored = UserDefaults::value(cleanExitKey);
    if (!UserDefaults::setValue(cleanExitKey, false))
        log::write(log::Tag::vorel, QStringLiteral("vorel.cleanExit yazılamadı"));
    const bool wasFalse = stored.metaType().id() == QMetaType::Bool && !stored.toBool();
    return wasFalse && !isDebuggerAttached(processStatusPath);
}

} // namespace vorel
