#include "Settings/AppSettings.h"

#include "Core/JsonCoders.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Core/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifndef VOREL_WEBSITE_HOST
#define VOREL_WEBSITE_HOST "vorel.example"
#endif
#ifndef VOREL_CHROME_STORE_HOST
#define VOREL_CHROME_STORE_HOST "chromewebstore.google.com"
#endif
#ifndef VOREL_FIREFOX_ADDONS_HOST
#define VOREL_FIREFOX_ADDONS_HOST "addons.mozilla.org"
#endif
#ifndef VOREL_AI_API_HOST
#define VOREL_AI_API_HOST "api.openai.com"
#endif

namespace vorel {

namespace {

bool boolSetting(const char* key, bool fallback)
{
    return UserDefaults::storedBool(QLatin1String(key)).value_or(fallback);
}

qint64 integerSetting(const char* key, qint64 fallback)
{
    return UserDefaults::storedInteger(QLatin1String(key)).value_or(fallback);
}

QUrl webAddress(const char* host, const char* path)
{
    return QUrl(QStringLiteral("https://%1%2").arg(QLatin1String(host), QLatin1String(path)), QUrl::StrictMode);
}

// The Name of a desktop entry's [Desktop Entry] group, if the file has one.
std::optional<QString> desktopEntryName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Name="))) {
            const QString name = line.mid(5).trimmed();
            if (!name.isEmpty()) return name;
        }
    }
    return std::nullopt;
}

} // namespace

AIProvider AppSettings::aiProvider()
{
    return UserDefaults::storedString(QStringLiteral("vorel.aiProvider")) == QLatin1String("custom")
               ? AIProvider::custom
               : AIProvider::vorel;
}

QString AppSettings::defaultAIBaseURL()
{
    return QStringLiteral("https://%1/v1").arg(QLatin1String(VOREL_AI_API_HOST));
}

std::optional<QUrl> AppSettings::aiChatCompletionsURL()
{
    // Spaces and tabs only: a line break stays and makes the address invalid.
    QString base = trimmedSpacesAndTabs(
        UserDefaults::storedString(QStringLiteral("vorel.aiBaseURL")).value_or(defaultAIBaseURL()));
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + QStringLiteral("/chat/completions"), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

qint64 AppSettings::historyLimit() { return integerSetting("vorel.historyLimit", 2000); }
qint64 AppSettings::scrollback() { return integerSetting("vorel.scrollback", 5000); }
bool AppSettings::cursorBlink() { return boolSetting("vorel.cursorBlink", true); }

int AppSettings::cursorStyle()
{
    const QString style = UserDefaults::storedString(QStringLiteral("vorel.cursorStyle")).value_or(QStringLiteral("bar"));
    const int steady = cursorBlink() ? 0 : 1;
    if (style == QLatin1String("block")) return 1 + steady;
    if (style == QLatin1String("underline")) return 3 + steady;
    return 5 + steady;
}

bool AppSettings::mouseReporting() { return boolSetting("vorel.mouseReporting", true); }
bool AppSettings::optionAsMeta() { return boolSetting("vorel.optionAsMeta", true); }
bool AppSettings::showHiddenFiles() { return boolSetting("vorel.showHiddenFiles", true); }
bool AppSettings::transferSounds() { return boolSetting("vorel.transferSounds", true); }

std::optional<QString> AppSettings::defaultEditorName()
{
    const auto path = UserDefaults::storedString(QStringLiteral("vorel.defaultEditorApp"));
    if (!path || path->isEmpty()) return std::nullopt;
    return defaultEditorNameFor(*path);
}

QString AppSettings::defaultEditorNameFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop")) {
        if (auto name = desktopEntryName(path)) return *name;
        return info.completeBaseName();
    }
    return info.fileName();
}

bool AppSettings::usageStats() { return boolSetting("vorel.usageStats", true); }
bool AppSettings::crashPrompt() { return boolSetting("vorel.crashPrompt", true); }
qint64 AppSettings::vaultAuthGrace() { return integerSetting("vorel.vaultAuthGrace", 300); }
bool AppSettings::browserIntegration() { return boolSetting("vorel.browserIntegration", true); }

namespace {

struct DecodedSnippets {
    QList<AppSettings::Snippet> list;
    bool whole = true; // every stored byte went into the list
};

// Entry by entry: one bad element costs only itself.
DecodedSnippets decodeSnippets(const QVariant& stored)
{
    if (!stored.isValid()) return {};
    if (stored.metaType().id() != QMetaType::QByteArray) return {{}, false};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return {{}, false};
    DecodedSnippets decoded;
    for (const QJsonValue& element : document.array()) {
        try {
            const QJsonObject object = json::asObject(element, QStringLiteral("snippet"));
            decoded.list.append(AppSettings::Snippet{json::requiredUuid(object, QStringLiteral("id")),
                json::requiredString(object, QStringLiteral("name")),
                json::requiredString(object, QStringLiteral("command"))});
        } catch (const JsonDecodeError&) {
            decoded.whole = false;
        }
    }
    return decoded;
}

} // namespace

QList<AppSettings::Snippet> AppSettings::snippets()
{
    return decodeSnippets(UserDefaults::value(QStringLiteral("vorel.snippets"))).list;
}

void AppSettings::saveSnippets(const QList<Snippet>& snippets)
{
    // What could not be read is kept aside before the first save replaces it.
    const QVariant previous = UserDefaults::value(QStringLiteral("vorel.snippets"));
    if (!decodeSnippets(previous).whole) UserDefaults::setValue(snippetsSetAsideKey(), previous);
    QJsonArray array;
    for (const Snippet& snippet : snippets)
        array.append(QJsonObject{{QStringLiteral("id"), json::uuidString(snippet.id)},
                                 {QStringLiteral("name"), snippet.name},
                                 {QStringLiteral("command"), snippet.command}});
    UserDefaults::setValue(QStringLiteral("vorel.snippets"), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

const QUrl& AppSettings::feedbackURL()
{
    static const QUrl url = webAddress(VOREL_WEBSITE_HOST, "/account/api/feedback.php");
    return url;
}

const QUrl& AppSettings::usagePingURL()
{
    static const QUrl url = webAddress(VOREL_WEBSITE_HOST, "/account/api/ping.php");
    return url;
}

const QUrl& AppSettings::privacyPolicyURL()
{
    static const QUrl url = webAddress(VOREL_WEBSITE_HOST, "/privacy.html");
    return url;
}

const QUrl& AppSettings::whatsNewURL()
{
    static const QUrl url = webAddress(VOREL_WEBSITE_HOST, "/whatsnew/whatsnew.json");
    return url;
}

const QUrl& AppSettings::chromeExtensionURL()
{
    static const QUrl url =
        webAddress(VOREL_CHROME_STORE_HOST, "/detail/vorel-kasa/mlkjihgfedcbaponmlkjihgfedcbapon");
    return url;
}

const QUrl& AppSettings::firefoxExtensionURL()
{
    static const QUrl url = webAddress(VOREL_FIREFOX_ADDONS_HOST, "/firefox/addon/vorel-vault/");
    return url;
}

} // namespace vorel
