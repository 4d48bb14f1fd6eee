#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vorel {

// Who answers the assistant's requests.
enum class AIProvider {
    vorel,  // "vorel": the built-in model gateway
    custom, // "custom": the user's own OpenAI-compatible chat-completions service
};

// Typed getters of the user preferences. Each reads the user-defaults domain
// when called and caches nothing, so a value written anywhere is seen by the
// next read. A Boolean or integer getter accepts only a stored value of its own
// type (an integer may also be a stored number that converts exactly); an
// absent value or one of any other type reads as the default.
class AppSettings {
public:
    AppSettings() = delete;

    // One saved command of the Terminal menu.
    struct Snippet {
        QUuid id;
        QString name;
        QString command;
        friend bool operator==(const Snippet&, const Snippet&) = default;
    };

    static AIProvider aiProvider();                     // "vorel.aiProvider": only "custom" gives custom
    static std::optional<QUrl> aiChatCompletionsURL();  // "vorel.aiBaseURL" + "/chat/completions"
    static qint64 historyLimit();                       // "vorel.historyLimit", 2000
    static qint64 scrollback();                         // "vorel.scrollback", 5000
    static bool cursorBlink();                          // "vorel.cursorBlink", true
    // The DECSCUSR cursor shape 1-6 from "vorel.cursorStyle" and cursorBlink():
    // "block" 1/2, "underline" 3/4, anything else (bar) 5/6 (blinking/steady).
    static int cursorStyle();
    static bool mouseReporting();                       // "vorel.mouseReporting", true
    static bool optionAsMeta();                         // "vorel.optionAsMeta", true (Alt is Meta in Linux terminals)
    static bool showHiddenFiles();                      // "vorel.showHiddenFiles", true
    static bool transferSounds();                       // "vorel.transferSounds", true
    // The display name of the application stored under "vorel.defaultEditorApp"
    // (a .desktop file's Name, else the file's base name); none when unset or empty.
    static std::optional<QString> defaultEditorName();
    // The display name of an application path, as defaultEditorName() gives it.
    static QString defaultEditorNameFor(const QString& path);
    static bool usageStats();                           // "vorel.usageStats", true
    static bool crashPrompt();                          // "vorel.crashPrompt", true
    static qint64 vaultAuthGrace();                     // "vorel.vaultAuthGrace", 300 seconds
    static bool browserIntegration();                   // "vorel.browserIntegration", true

    // "vorel.snippets": data holding a compact JSON array of {id, name, command};
    // the elements that decode, in order; empty when absent, not data or not
    // a JSON array.
    static QList<Snippet> snippets();
    // Replaces the stored list. Stored data that did not decode whole is first
    // kept under snippetsSetAsideKey(), so no entry is lost unseen.
    static void saveSnippets(const QList<Snippet>& snippets);
    static QString snippetsSetAsideKey() { return QStringLiteral("vorel.snippetsSetAside"); }

    // The assistant's default base URL (the "ChatGPT (OpenAI)" preset's).
    static QString defaultAIBaseURL();

    // The product's fixed web addresses.
    static const QUrl& feedbackURL();
    static const QUrl& usagePingURL();
    static const QUrl& privacyPolicyURL();
    static const QUrl& whatsNewURL();
    static const QUrl& chromeExtensionURL();
    static const QUrl& firefoxExtensionURL();
};

} // namespace vorel
