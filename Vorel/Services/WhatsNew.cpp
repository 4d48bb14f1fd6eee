/*
 * Turns the bytes of a what's-new document into a Content value holding checked texts and
 * addresses. parse() refuses the whole document over its size, version, language block or lack of
 * a valid card, while a bad card, link or extension is dropped alone and a bad optional field
 * falls back to a default. Texts go through cleanText(), and addresses through validatedURL(),
 * which takes either a full address on an allowed host or the name of a bundled file. The host
 * list and resource folder arrive as Sources, so the checks depend on the caller's choice of them.
 */
#include "Services/WhatsNew.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <cmath>

#ifndef VOREL_WEBSITE_HOST
// A build may define its own host. It must be a lower-case string literal, since shipped() wraps
// it in QStringLiteral and isAllowedURL() compares it with a lower-cased host.
#define VOREL_WEBSITE_HOST "vorel.example"
#endif
#ifndef VOREL_COMPANY_HOST
#define VOREL_COMPANY_HOST "kestrix.example"
#endif

namespace vorel::WhatsNew {

namespace {

// Limits the array positions read, not the cards accepted: if 2 of the first 24 elements are
// invalid, 22 cards result, however many follow.
constexpr int maxCards = 24;
constexpr int maxExtensions = 8;
// Limits accepted links, so an invalid one takes no place.
constexpr int maxLinks = 4;
constexpr int maxAddressLength = 2048;

// Empty text passes, so callers test for emptiness themselves.
bool onlyScalarsOf(const QString& text, QStringView allowed)
{
    for (const QChar c : text) {
        if (!allowed.contains(c)) return false;
    }
    return true;
}

// A missing key, a value of another type, blank text and text over the limit all give nothing; the
// caller decides whether that drops the object or selects a default.
std::optional<QString> textField(const QJsonObject& object, const char* key, int limit)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return cleanText(value.toString(), limit);
}

std::optional<QString> symbolName(const QJsonValue& value)
{
    if (!value.isString()) return std::nullopt;
    const QString name = value.toString();
    if (name.isEmpty() || name.size() > 64) return std::nullopt;
    if (!onlyScalarsOf(name, u"abcdefghijklmnopqrstuvwxyz0123456789.")) return std::nullopt;
    return name;
}

std::optional<QUrl> validatedURL(const QJsonValue& value, const Sources& sources)
{
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.size() > maxAddressLength) return std::nullopt;
    // The colon tells the two forms apart: "card.png" is looked up among the bundled files, while
    // text with a scheme must pass the host check. A bundled name cannot contain a colon, so no
    // valid name is misread.
    if (!text.contains(u':')) return bundledResourceURL(text, sources);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedURL(url, sources)) return std::nullopt;
    return url;
}

std::optional<Palette> paletteFrom(const QJsonValue& value)
{
    static const QList<std::pair<QString, Palette>> names{{QStringLiteral("blue"), Palette::blue},
        {QStringLiteral("green"), Palette::green}, {QStringLiteral("orange"), Palette::orange},
        {QStringLiteral("purple"), Palette::purple}, {QStringLiteral("pink"), Palette::pink},
        {QStringLiteral("teal"), Palette::teal}, {QStringLiteral("red"), Palette::red},
        {QStringLiteral("gray"), Palette::gray}};
    if (!value.isString()) return std::nullopt;
    for (const auto& [name, palette] : names) {
        if (name == value.toString()) return palette;
    }
    return std::nullopt;
}

std::optional<Link> parseLink(const QJsonValue& value, const Sources& sources)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto title = textField(object, "title", 120);
    auto url = validatedURL(object.value(QLatin1String("url")), sources);
    if (!title || !url) return std::nullopt;
    return Link{*title, *url};
}

QList<Link> parseLinks(const QJsonObject& card, const Sources& sources)
{
    QList<Link> links;
    auto add = [&](const QJsonValue& value) {
        // The single "link" is added first and counts towards the limit: with a valid "link" and
        // five valid "links", the result is that link and the first three others.
        if (links.size() >= maxLinks) return;
        if (auto link = parseLink(value, sources)) links.append(*link);
    };
    add(card.value(QLatin1String("link")));
    const QJsonValue more = card.value(QLatin1String("links"));
    if (more.isArray()) {
        for (const QJsonValue& element : more.toArray()) add(element);
    }
    return links;
}

std::optional<Card> parseCard(const QJsonValue& value, const QString& edition, const Sources& sources)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    Card card;
    auto id = textField(object, "id", 64);
    auto title = textField(object, "title", 120);
    auto body = textField(object, "body", 600);
    if (!id || !title || !body) return std::nullopt;
    card.id = *id;
    card.title = *title;
    card.body = *body;
    const QJsonValue cardEdition = object.value(QLatin1String("edition"));
    // A card without an edition, or with one that is not a string, suits every edition; only a
    // different string drops it.
    if (cardEdition.isString() && cardEdition.toString() != edition) return std::nullopt;
    const QJsonValue badge = object.value(QLatin1String("badge"));
    // An unknown badge leaves the field empty and keeps the card.
    if (badge == QJsonValue(QStringLiteral("new"))) card.badge = Badge::isNew;
    if (badge == QJsonValue(QStringLiteral("tip"))) card.badge = Badge::tip;
    card.icon = symbolName(object.value(QLatin1String("icon"))).value_or(defaultIcon);
    card.color = paletteFrom(object.value(QLatin1String("color"))).value_or(Palette::blue);
    // A refused image costs the card its picture, not its place.
    card.image = validatedURL(object.value(QLatin1String("image")), sources);
    const QJsonValue hero = object.value(QLatin1String("hero"));
    card.hero = hero.isBool() && hero.toBool();
    card.links = parseLinks(object, sources);
    return card;
}

std::optional<ExtensionOffer> parseExtension(const QJsonValue& value, const Sources& sources)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = textField(object, "id", 64);
    auto title = textField(object, "title", 120);
    auto body = textField(object, "body", 600);
    auto url = validatedURL(object.value(QLatin1String("url")), sources);
    if (!id || !title || !body || !url) return std::nullopt;
    return ExtensionOffer{*id, *title, *body, *url};
}

// A JSON number that is a whole number a 64-bit integer holds exactly.
std::optional<qint64> integerValue(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold whole numbers exactly up to 2^53, the limit here. The test must precede the
    // cast, because converting a double outside the integer's range is undefined. 3.0 passes as 3;
    // 1.5 is refused.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

const Sources& Sources::shipped()
{
    static const Sources sources{
        {QStringLiteral(VOREL_WEBSITE_HOST), QStringLiteral(VOREL_COMPANY_HOST),
            QStringLiteral("chromewebstore.google.com"), QStringLiteral("chrome.google.com"),
            QStringLiteral("addons.mozilla.org")},
        QStringLiteral(":/whatsnew")};
    return sources;
}

bool isAllowedURL(const QUrl& url, const Sources& sources)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    for (const QString& allowed : sources.allowedHosts) {
        // The added dot keeps the match on a label boundary: with "site.example" allowed,
        // "shop.site.example" passes but "mysite.example" does not. Entries of allowedHosts are
        // not lower-cased here, so they must be stored that way.
        if (host == allowed || host.endsWith(u'.' + allowed)) return true;
    }
    return false;
}

std::optional<QUrl> bundledResourceURL(const QString& name, const Sources& sources)
{
    if (name.isEmpty() || name.size() > 64 || name.contains(u'/') || name.contains(QLatin1String(".."))) return std::nullopt;
    // One dot, neither first nor last, leaves a non-empty base and extension. With slashes refused
    // as well, the name cannot lead out of the resource folder.
    if (name.count(u'.') != 1) return std::nullopt;
    if (!onlyScalarsOf(name, u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.")) return std::nullopt;
    if (name.startsWith(u'.') || name.endsWith(u'.')) return std::nullopt;
    const QString path = sources.resourceFolder + u'/' + name;
    if (!QFileInfo(path).isFile()) return std::nullopt;
    // ":/whatsnew/card.png" becomes "qrc:/whatsnew/card.png", the URL form of a resource path; a
    // folder on disk gives a file URL.
    if (path.startsWith(u':')) return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

int characterCount(const QString& text)
{
    // The finder starts at position 0, so each later boundary closes one character. An "e"
    // followed by a combining accent counts as 1, although QString::size() gives 2; empty text
    // counts as 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString leadingCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < limit; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // Text shorter than the limit comes back whole. A limit of 0 or less skips the loop and
        // gives an empty string.
        if (next == -1) return text;
        end = next;
    }
    return text.left(end);
}

std::optional<QString> cleanText(const QString& text, int limit)
{
    const QString trimmed = text.trimmed();
    // Length is measured after trimming, so outer spaces do not count. Text that is too long is
    // refused, not shortened.
    if (trimmed.isEmpty() || characterCount(trimmed) > limit) return std::nullopt;
    return trimmed;
}

std::optional<Content> parse(const QByteArray& bytes, const QStringList& preferredLocalizations,
    const QString& edition, const Sources& sources)
{
    // Checked before the JSON parser runs, so an oversized document costs no parsing. Exactly
    // maxDocumentBytes is still accepted.
    if (bytes.size() > maxDocumentBytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const auto version = integerValue(root.value(QLatin1String("version")));
    if (!version || *version <= 0) return std::nullopt;

    const QString first = preferredLocalizations.isEmpty() ? QStringLiteral("en") : preferredLocalizations.first().toLower();
    // Only the first preference counts: "tr-TR" selects "tr", and everything else, including an
    // empty list, selects "en".
    const QString preferred = first.startsWith(QLatin1String("tr")) ? QStringLiteral("tr") : QStringLiteral("en");
    const QString other = preferred == QLatin1String("tr") ? QStringLiteral("en") : QStringLiteral("tr");
    QJsonValue block = root.value(preferred);
    // A missing key reads as undefined, which is not an object, so the other language steps in.
    // Content::language still reports the preferred key then.
    if (!block.isObject()) block = root.value(other);
    if (!block.isObject()) return std::nullopt;
    const QJsonObject language = block.toObject();

    Content content;
    content.version = *version;
    content.language = preferred;
    const QJsonValue cards = language.value(QLatin1String("cards"));
    if (cards.isArray()) {
        const QJsonArray array = cards.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(array.size(), maxCards); ++i) {
            if (auto card = parseCard(array.at(i), edition, sources)) content.cards.append(*card);
        }
    }
    // Extensions alone do not make a document valid.
    if (content.cards.isEmpty()) return std::nullopt;
    const QJsonValue extensions = language.value(QLatin1String("extensions"));
    if (extensions.isArray()) {
        const QJsonArray array = extensions.toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(array.size(), maxExtensions); ++i) {
            if (auto offer = parseExtension(array.at(i), sources)) content.extensions.append(*offer);
        }
    }
    // Unlike in a card, a missing or overlong title here does not refuse anything.
    content.title = textField(language, "title", 120).value_or(QStringLiteral("Vorel"));
    content.subtitle = textField(language, "subtitle", 600).value_or(QString());
    return content;
}

QString paletteName(Palette palette)
{
    // The names must stay equal to those paletteFrom() accepts, so that a colour read from a
    // document keeps its name.
    switch (palette) {
    case Palette::blue: return QStringLiteral("blue");
    case Palette::green: return QStringLiteral("green");
    case Palette::orange: return QStringLiteral("orange");
    case Palette::purple: return QStringLiteral("purple");
    case Palette::pink: return QStringLiteral("pink");
    case Palette::teal: return QStringLiteral("teal");
    case Palette::red: return QStringLiteral("red");
    case Palette::gray: return QStringLiteral("gray");
    }
    return QStringLiteral("blue");
}

} // namespace vorel::WhatsNew
