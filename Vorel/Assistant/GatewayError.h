#pragma once

#include <QString>

namespace vorel {

// Why a chat request failed, with the sentence the conversation shows.
class GatewayError {
public:
    enum class Case {
        quotaExceeded, // HTTP 429
        server,        // any other status outside 200-299
        transport,     // the connection failed, timed out or was refused
        insecureKey,   // the key would have gone over plain http to another computer
        replyTooLarge, // the reply passed the size a conversation keeps
    };

    static GatewayError quotaExceeded() { return GatewayError(Case::quotaExceeded); }
    static GatewayError server(qint64 status);
    static GatewayError transport(const QString& description);
    static GatewayError insecureKey() { return GatewayError(Case::insecureKey); }
    static GatewayError replyTooLarge() { return GatewayError(Case::replyTooLarge); }

    Case kind() const { return m_case; }
    qint64 status() const { return m_status; }
    QString errorDescription() const;

private:
    explicit GatewayError(Case kind) : m_case(kind) {}

    Case m_case;
    qint64 m_status = 0;
    QString m_transportText;
};

} // namespace vorel
