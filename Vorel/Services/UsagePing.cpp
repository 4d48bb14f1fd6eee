/*
 * Compares the start time with the one stored after the last accepted ping, posts a small JSON
 * body if a day has passed, and stores the new time once the answer arrives. The request runs
 * asynchronously, so handleReply() is called later from the event loop.
 */
#include "Services/UsagePing.h"

#include "Core/UserDefaults.h"
#include "Services/FeedbackReporter.h"
#include "Services/WhatsNew.h"
#include "Settings/AppSettings.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vorel {

QJsonObject UsagePing::payload()
{
    return QJsonObject{{QStringLiteral("install_id"), FeedbackReporter::installID()},
        {QStringLiteral("app_version"), FeedbackReporter::appVersion()},
        {QStringLiteral("os_version"), FeedbackReporter::osVersion()},
        {QStringLiteral("edition"), WhatsNew::distribution}};
}

bool UsagePing::isDue(const QDateTime& start)
{
    if (!AppSettings::usageStats()) return false;
    const double last = UserDefaults::storedDouble(lastPingKey()).value_or(0);
    // Both times are seconds since the epoch. A missing entry counts as 0, so the first ping is
    // due; with 1000000 stored, 1086399 is too early and 1086400 is due.
    return double(start.toMSecsSinceEpoch()) / 1000.0 - last >= 86400.0;
}

QNetworkReply* UsagePing::sendIfDue(const QDateTime& start, QObject* owner, const QUrl& url)
{
    if (!isDue(start)) return nullptr;
    auto* manager = new QNetworkAccessManager(owner);
    QNetworkRequest request(url.isEmpty() ? AppSettings::usagePingURL() : url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager->post(request, QJsonDocument(payload()).toJson(QJsonDocument::Compact));
    // The manager becomes the reply's parent, so deleting it after the handler frees both.
    reply->setParent(manager);
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, start, manager] {
        handleReply(*reply, start);
        manager->deleteLater();
    });
    return reply;
}

void UsagePing::handleReply(QNetworkReply& reply, const QDateTime& start)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A request that got no HTTP answer, such as one that timed out, has no status.
    if (!status.isValid()) return;
    const int code = status.toInt();
    if (code < 200 || code > 299) return;
    UserDefaults::setValue(lastPingKey(), double(start.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace vorel
