#pragma once

#include "Services/FeedbackKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace vorel {

// Feedback and crash reports: the installation identifier and version
// strings they carry (the usage ping sends them too), the clean-exit check
// and the post itself. Nothing identifying is collected here: the only free
// text is what the user wrote.
class FeedbackReporter {
public:
    FeedbackReporter() = delete;

    // The random installation identifier (upper-case UUID text), created and
    // stored under "vorel.installID" when absent or empty.
    static QString installID();
    // The application's version cut to its first three numbers ("0" when unset).
    static QString appVersion();
    static QString appVersion(const QString& shortVersion);
    // The distribution's name and version from os-release ("Linux" when it
    // says nothing): never the kernel's identity, which carries the host name.
    static QString osVersion(const QString& osReleasePath = QStringLiteral("/etc/os-release"));

    // The kernel's view of this process; tests point it at a prepared file.
    static QString defaultProcessStatusPath() { return QStringLiteral("/proc/self/status"); }

    // True only when the status file names a tracer (a non-zero "TracerPid");
    // a file that cannot be read counts as no debugger.
    static bool isDebuggerAttached(const QString& processStatusPath = defaultProcessStatusPath());

    // True when "vorel.cleanExit" exists and is false and no debugger is
    // attached: the previous run never reached a normal quit. Always writes
    // false to "vorel.cleanExit" first, through to disk, so that a run that is
    // killed from now on is detected at the next start.
    static bool lastRunEndedUncleanly(const QString& processStatusPath = defaultProcessStatusPath());

    // The post's body: type, message (first 4000 characters), app_version and
    // os_version (first 64 each), install_id. Creates the identifier if needed.
    static QJsonObject payload(FeedbackKind kind, const QString& message);
    // The body as sent (compact) or as shown to the user (pretty, keys sorted).
    static QByteArray encodedPayload(FeedbackKind kind, const QString& message, bool pretty = false);

    // Posts the report; `done` gets true only for a 200 answer, on the
    // context's thread, unless the context is gone. An empty message posts
    // nothing and answers false.
    static void send(FeedbackKind kind, const QString& message, QObject* context, std::function<void(bool)> done,
        const QUrl& url = QUrl());

    static constexpr int messageLimit = 4000;
    static constexpr int versionLimit = 64;
};

} // namespace vorel
