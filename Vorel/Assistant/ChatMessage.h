#pragma once

#include <QJsonObject>
#include <QString>

namespace vorel {

// One message of a chat-completions request.
struct ChatMessage {
    QString role; // "system" or "user"
    QString content;

    bool operator==(const ChatMessage&) const = default;
    QJsonObject toJson() const { return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}}; }
};

} // namespace vorel
