/*
 * Builds the body of a streamed chat reply as server-sent events, one chunk per piece of text,
 * closed by the end marker.
 */
#include "AssistantTestSupport.h"

#include "support/TestCertificateAuthority.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <unistd.h>

namespace vorel::test {

std::string eventLine(const QString& piece)
{
    const QJsonObject delta{{QStringLiteral("content"), piece}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject chunk{{QStringLiteral("choices"), QJsonArray{choice}}};
    // Compact JSON escapes line breaks inside a piece, so "a\nb" stays on one data line; the blank
    // line after it ends the event.
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

std::vector<std::string> streamedReply(const std::vector<QString>& pieces)
{
    std::vector<std::string> chunks;
    for (const QString& piece : pieces) chunks.push_back(eventLine(piece));
    chunks.push_back("data: [DONE]\n\n");
    return chunks;
}

} // namespace vorel::test
