#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace vorel::WhatsNew {

// A card's colour.
enum class Palette { blue, green, orange, purple, pink, teal, red, gray };
enum class Badge { isNew, tip }; // raw values "new", "tip"

// The system symbol of three small stars: the default card icon.
inline const QString defaultIcon = QStringLiteral("sparkles");
// The one distribution of this build; the usage ping sends it as its edition.
inline const QString distribution = QStringLiteral("direct");

struct Link {
    QString title;
    QUrl url;
    friend bool operator==(const Link&, const Link&) = default;
};

struct Card {
    QString id;
    std::optional<Badge> badge;
    QString title;
    QString body;
    QString icon = defaultIcon;
    Palette color = Palette::blue;
    std::optional<QUrl> image;
    bool hero = false;
    QList<Link> links;
    friend bool operator==(const Card&, const Card&) = default;
};

struct ExtensionOffer {
    QString id;
    QString title;
    QString body;
    QUrl url;
    friend bool operator==(const ExtensionOffer&, const ExtensionOffer&) = default;
};

// A validated what's-new document in one language. Built only by parse();
// every text is trimmed and within its limit, every address allowed.
struct Content {
    qint64 version = 0;
    QString language; // "tr" or "en": the preferred key that was asked for
    QString title;
    QString subtitle;
    QList<Card> cards;
    QList<ExtensionOffer> extensions;
    friend bool operator==(const Content&, const Content&) = default;
};

// Where addresses of the content may point and where the application keeps
// its own copies of the document and its pictures.
struct Sources {
    QStringList allowedHosts;   // lower case; sub-domains are allowed too
    QString resourceFolder;     // Qt resource folder of the shipped files, e.g. ":/whatsnew"

    // The build's product site, company site and the browser stores.
    static const Sources& shipped();
};

// Whether the address is https, has no user name or password, and its host is
// one of the allowed hosts or a sub-domain of one.
bool isAllowedURL(const QUrl& url, const Sources& sources = Sources::shipped());
// The shipped file of that name ("base.ext", letters, digits, "-", "_"), or
// nothing when the name breaks the rule or no such file ships.
std::optional<QUrl> bundledResourceURL(const QString& name, const Sources& sources = Sources::shipped());
// The text trimmed when it is 1 to `limit` user-perceived characters long.
std::optional<QString> cleanText(const QString& text, int limit);
// Number of user-perceived characters (grapheme clusters).
int characterCount(const QString& text);
// The first `limit` user-perceived characters, never cut inside one.
QString leadingCharacters(const QString& text, int limit);

// Parses and validates a downloaded or shipped document: nothing when it is
// larger than maxDocumentBytes, not a JSON object, has no positive integer
// version, no usable language block or no valid card.
std::optional<Content> parse(const QByteArray& bytes, const QStringList& preferredLocalizations,
    const QString& edition = distribution, const Sources& sources = Sources::shipped());

inline constexpr qint64 maxDocumentBytes = 262144;
inline constexpr qint64 maxImageBytes = 2097152;

QString paletteName(Palette palette);

} // namespace vorel::WhatsNew
