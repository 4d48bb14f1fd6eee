#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace vorel {

enum class BridgeCommand {
    lookup, search, copy, fill, totp, reveal, open, groups, create, update, theme, generate, remove,
    pendingSave, save, claim
};

// One request from a browser, checked against its command's keys: a key of
// the wrong JSON type counts as missing, so a required one makes the request
// malformed and an optional one takes its default.
class BridgeRequest {
public:
    // The request, or the error reply it gets ("bad-request" or
    // "unknown-command"). No vault is consulted here.
    static std::variant<BridgeRequest, QJsonObject> parse(const QByteArray& body);

    BridgeCommand command() const { return m_command; }
    const QJsonObject& object() const { return m_object; }

    // The entry named by "id"; set for every command that requires one.
    const QUuid& id() const { return m_id; }
    // A string key, or nothing when missing or not a string.
    std::optional<QString> text(const char* key) const;
    QString textOr(const char* key, const QString& fallback) const;
    bool boolean(const char* key, bool fallback) const;
    // A JSON number with an integral value (12.5 is not one), else fallback.
    qint64 integer(const char* key, qint64 fallback) const;

    // "id" in the canonical 36-character form, hexadecimal in either case.
    static bool isCanonicalUuid(const QString& text);

private:
    BridgeCommand m_command = BridgeCommand::lookup;
    QJsonObject m_object;
    QUuid m_id;
};

} // namespace vorel
