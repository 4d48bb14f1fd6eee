/*
 * Turns one frame's bytes into a request with a known command and checked required keys, or into
 * the error object to send back. parse works in stages: JSON shape, command name, id, required
 * text, then the extra rules of create and save. The accessors read the stored JSON object at each
 * call, so the type of an optional key matters only when someone asks for it.
 */
#include "BrowserBridge/BridgeRequest.h"

#include "Core/TrimmedSpacesAndTabs.h"

#include <QJsonDocument>

#include <array>
#include <cmath>
#include <utility>

namespace vorel {

namespace {

// The commands in the order a request's "cmd" is compared with them.
constexpr std::array<std::pair<const char*, BridgeCommand>, 16> commandNames{{
    {"lookup", BridgeCommand::lookup},
    {"search", BridgeCommand::search},
    {"copy", BridgeCommand::copy},
    {"fill", BridgeCommand::fill},
    {"totp", BridgeCommand::totp},
    {"reveal", BridgeCommand::reveal},
    {"open", BridgeCommand::open},
    {"groups", BridgeCommand::groups},
    {"create", BridgeCommand::create},
    {"update", BridgeCommand::update},
    {"theme", BridgeCommand::theme},
    {"generate", BridgeCommand::generate},
    {"delete", BridgeCommand::remove},
    {"pendingSave", BridgeCommand::pendingSave},
    {"save", BridgeCommand::save},
    {"claim", BridgeCommand::claim},
}};

// parse refuses the commands listed here unless "id" is a canonical UUID. Other commands fall to
// the default and keep a null m_id, so a new command that relies on id() must be added here.
bool needsId(BridgeCommand command)
{
    switch (command) {
    case BridgeCommand::copy:
    case BridgeCommand::fill:
    case BridgeCommand::totp:
    case BridgeCommand::reveal:
    case BridgeCommand::open:
    case BridgeCommand::update:
    case BridgeCommand::remove: return true;
    default: return false;
    }
}

// Names the key that must hold a string, or null when the command demands none. An empty string is
// enough: "domain" or "q" may be "" after parse. fill and totp need both this key and an id.
const char* requiredText(BridgeCommand command)
{
    switch (command) {
    case BridgeCommand::lookup:
    case BridgeCommand::fill:
    case BridgeCommand::totp:
    case BridgeCommand::save:
    case BridgeCommand::claim: return "domain";
    case BridgeCommand::search: return "q";
    default: return nullptr;
    }
}

} // namespace

std::variant<BridgeRequest, QJsonObject> BridgeRequest::parse(const QByteArray& body)
{
    const QJsonObject badRequest{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("bad-request")}};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return badRequest;
    BridgeRequest request;
    request.m_object = document.object();
    const QJsonValue cmd = request.m_object.value(QLatin1String("cmd"));
    if (!cmd.isString()) return badRequest;
    const QString name = cmd.toString();
    bool known = false;
    for (const auto& [text, command] : commandNames) {
        // The comparison is exact and case-sensitive, so "Lookup" is an unknown command.
        if (name == QLatin1String(text)) {
            request.m_command = command;
            known = true;
            break;
        }
    }
    if (!known)
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("unknown-command")}};

    if (needsId(request.m_command)) {
        const std::optional<QString> id = request.text("id");
        // QUuid::fromString also takes other spellings, such as one in braces, so the strict check
        // has to come first.
        if (!id || !isCanonicalUuid(*id)) return badRequest;
        request.m_id = QUuid::fromString(*id);
    }
    if (const char* key = requiredText(request.m_command); key && !request.text(key)) return badRequest;

    if (request.m_command == BridgeCommand::create) {
        const std::optional<QString> name = request.text("name");
        const std::optional<QString> password = request.text("password");
        // The name is tested after trimming but the password as sent, so a password made only of
        // spaces passes.
        if (!name || trimmedSpacesAndTabs(*name).isEmpty() || !password || password->isEmpty()) return badRequest;
    }
    // Either a non-empty "password" or a non-empty "consent" is enough. A value of the wrong type
    // reads as empty here, because textOr falls back to an empty string.
    if (request.m_command == BridgeCommand::save && request.textOr("password", {}).isEmpty()
        && request.textOr("consent", {}).isEmpty())
        return badRequest;
    return request;
}

std::optional<QString> BridgeRequest::text(const char* key) const
{
    // A missing key yields an undefined value, so the one isString test covers both absence and a
    // wrong type.
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString BridgeRequest::textOr(const char* key, const QString& fallback) const
{
    return text(key).value_or(fallback);
}

bool BridgeRequest::boolean(const char* key, bool fallback) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    // Only JSON true and false count; 1 or "true" gives the fallback.
    return value.isBool() ? value.toBool() : fallback;
}

qint64 BridgeRequest::integer(const char* key, qint64 fallback) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (!value.isDouble()) return fallback;
    const double number = value.toDouble();
    // Whole numbers only, and only those a double holds exactly.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return fallback;
    // The magnitude check above keeps the value well inside qint64, so the cast cannot overflow:
    // 3.0 gives 3.
    return static_cast<qint64>(number);
}

bool BridgeRequest::isCanonicalUuid(const QString& text)
{
    // Checked first, so that at(i) stays in range in the loop below.
    if (text.size() != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        // The hyphens of the 8-4-4-4-12 layout: the first follows 8 digits, and each later one
        // stands 5 further on.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

} // namespace vorel
