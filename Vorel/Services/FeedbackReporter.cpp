/*
 * Builds feedback and crash reports as JSON, posts them, and tells from a stored flag whether the
 * last run ended cleanly. send() encodes the payload, which gathers the cut message, the
 * application and system versions and the install ID, and gives the outcome to a callback. The
 * install ID and the flag live in UserDefaults and so carry over between runs.
 */
#include "Services/FeedbackReporter.h"

#include "Core/Log.h"
#include "Core/UserDefaults.h"
#include "Services/WhatsNew.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

namespace vorel {

namespace {
const QString cleanExitKey = QStringLiteral("vorel.cleanExit");
const QString installIDKey = QStringLiteral("vorel.installID");

// Returns the first value for the key, without its quotes, or an empty string: VERSION_ID="24.04"
// gives 24.04.
QString osReleaseValue(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Matching from the line start with "=" included keeps NAME from matching PRETTY_NAME, and
        // VERSION_ID from matching VERSION.
        if (!line.startsWith(key + '=')) continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // The size check keeps a lone quote from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace("\\\"", "\"");
        return QString::fromUtf8(value).trimmed();
    }
    return {};
}
} // namespace

// Created on first use and then reused; an empty stored value counts as missing.
QString FeedbackReporter::installID()
{
    const auto stored = UserDefaults::storedString(installIDKey);
    if (stored && !stored->isEmpty()) return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    UserDefaults::setValue(installIDKey, id);
    return id;
}

QString FeedbackReporter::appVersion() { return appVersion(QCoreApplication::applicationVersion()); }

QString FeedbackReporter::appVersion(const QString& shortVersion)
{
    const QStringList pieces = (shortVersion.isEmpty() ? QStringLiteral("0") : shortVersion)
                                   .split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return QStringLiteral("0");
    return pieces.mid(0, 3).join(u'.');
}

// Reads at most 65536 bytes. A file that cannot be opened leaves the text empty and ends in
// "Linux", as does one without NAME, even if it has a version.
QString FeedbackReporter::osVersion(const QString& osReleasePath)
{
    QFile file(osReleasePath);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) text = file.read(65536);
    const QString name = osReleaseValue(text, "NAME");
    const QString version = osReleaseValue(text, "VERSION_ID");
    if (name.isEmpty()) return QStringLiteral("Linux");
    return version.isEmpty() ? name : name + u' ' + version;
}

// The kernel writes the tracing process's ID after "TracerPid:", or 0 for none. The label is 10
// characters long, hence mid(10). An unreadable file counts as no debugger.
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

// Reads the flag and then sets it to false, so this run counts as unclean until true is stored
// again. Call it once per run: a second call would read the false written by the first.
bool FeedbackReporter::lastRunEndedUncleanly(const QString& processStatusPath)
{
    const QVariant stored = UserDefaults::value(cleanExitKey);
    if (!UserDefaults::setValue(cleanExitKey, false))
        log::write(log::Tag::vorel, QStringLiteral("vorel.cleanExit yazılamadı"));
    // Only a stored boolean false counts; a missing value, as on a first run, does not.
    const bool wasFalse = stored.metaType().id() == QMetaType::Bool && !stored.toBool();
    return wasFalse && !isDebuggerAttached(processStatusPath);
}

// Calls installID(), so building a payload can store a new ID even if nothing is sent.
QJsonObject FeedbackReporter::payload(FeedbackKind kind, const QString& message)
{
    return QJsonObject{{QStringLiteral("type"), feedbackKindRawValue(kind)},
        {QStringLiteral("message"), WhatsNew::leadingCharacters(message, messageLimit)},
        {QStringLiteral("app_version"), WhatsNew::leadingCharacters(appVersion(), versionLimit)},
        {QStringLiteral("os_version"), WhatsNew::leadingCharacters(osVersion(), versionLimit)},
        {QStringLiteral("install_id"), installID()}};
}

QByteArray FeedbackReporter::encodedPayload(FeedbackKind kind, const QString& message, bool pretty)
{
    // QJsonDocument sorts keys and never escapes slashes.
    return QJsonDocument(payload(kind, message)).toJson(pretty ? QJsonDocument::Indented : QJsonDocument::Compact);
}

// The result arrives through the event loop, not inside this call. If context is destroyed first,
// the manager and its connection go too, and done is not called.
void FeedbackReporter::send(FeedbackKind kind, const QString& message, QObject* context,
    std::function<void(bool)> done, const QUrl& url)
{
    if (message.isEmpty()) {
        QMetaObject::invokeMethod(context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The manager belongs to this one post and goes with it.
    auto* manager = new QNetworkAccessManager(context);
    QNetworkRequest request(url.isEmpty() ? AppSettings::feedbackURL() : url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // In milliseconds: a transfer stalled for 15 seconds is aborted and finishes with an error,
    // which reports false.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = manager->post(request, encodedPayload(kind, message));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, done = std::move(done)] {
        // Only status 200 counts as accepted; 204 raises no network error but still gives false.
        const bool accepted = reply->error() == QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        // Deferred, because the reply is still emitting the signal that runs this code.
        reply->deleteLater();
        manager->deleteLater();
        if (done) done(accepted);
    });
}

} // namespace vorel
