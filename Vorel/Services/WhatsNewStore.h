#pragma once

#include "Services/WhatsNew.h"

#include <QObject>

#include <optional>

namespace vorel {

// The what's-new content: absent until load() runs.
class WhatsNewStore : public QObject {
    Q_OBJECT

public:
    explicit WhatsNewStore(QObject* parent = nullptr);

    const std::optional<WhatsNew::Content>& content() const { return m_content; }

    // Takes the content cached as whatsnew.json in the data directory when it
    // can be read and is newer than what is published.
    void load();
    // Looks for newer content on the product's web site. Nothing is fetched
    // yet, so the published content stays as it is.
    void refresh();

Q_SIGNALS:
    void contentChanged();

private:
    std::optional<WhatsNew::Content> m_content;
};

} // namespace vorel
