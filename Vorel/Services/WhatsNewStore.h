#pragma once

#include "Services/WhatsNew.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace vorel {

// The what's-new content: the better of the shipped document and the copy
// last downloaded (whatsnew.json in the data directory), refreshed from the
// product's web site, plus the cache of the cards' pictures. Main thread only;
// downloads never block it.
class WhatsNewStore : public QObject {
    Q_OBJECT

public:
    struct Setup {
        WhatsNew::Sources sources = WhatsNew::Sources::shipped();
        QUrl documentURL;                   // empty: the product's whatsNewURL
        QStringList preferredLocalizations; // empty: the system's UI languages
    };

    explicit WhatsNewStore(QObject* parent = nullptr);
    WhatsNewStore(Setup setup, QObject* parent);

    const std::optional<WhatsNew::Content>& content() const { return m_content; }
    const WhatsNew::Sources& sources() const { return m_setup.sources; }

    // Publishes the higher version of the shipped and the cached document
    // (the shipped one on a tie).
    void load();
    // Downloads the site's document; publishes and caches it when it is valid
    // and newer. `done` runs when it is over, whatever the outcome.
    void refresh(std::function<void()> done = {});
    // Silences the sheet up to the published version.
    void dontShowAgain();
    // A local file holding the picture at the allowed address, from the cache
    // or downloaded into it; nothing when not allowed or not fetched.
    void cachedImage(const QUrl& address, QObject* context, std::function<void(std::optional<QString>)> done);

    static QString seenVersionKey() { return QStringLiteral("vorel.whatsnew.seenVersion"); }
    // The version up to which the sheet is silenced; 0 when never set.
    static qint64 seenVersion();
    // Whether the published content is newer than the silenced version.
    bool hasUnseenContent() const;

Q_SIGNALS:
    void contentChanged();

private:
    std::optional<WhatsNew::Content> parseFile(const QString& path) const;
    void publish(const WhatsNew::Content& content);

    Setup m_setup;
    std::optional<WhatsNew::Content> m_content;
    QNetworkAccessManager m_network;
};

} // namespace vorel
