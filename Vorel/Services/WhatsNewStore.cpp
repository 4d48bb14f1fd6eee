#include "Services/WhatsNewStore.h"

#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"

#include <QFile>

namespace vorel {

namespace {

std::optional<WhatsNew::Content> readCached()
{
    QFile file(dataDirectory() + QStringLiteral("/whatsnew.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        const QJsonObject root = json::asObject(json::parse(file.readAll()).object(), QStringLiteral("whatsnew"));
        return WhatsNew::Content{json::requiredInteger(root, QStringLiteral("version"))};
    } catch (const JsonDecodeError&) {
        return std::nullopt; // an unreadable cache counts as absent
    }
}

} // namespace

WhatsNewStore::WhatsNewStore(QObject* parent) : QObject(parent) {}

void WhatsNewStore::load()
{
    const auto cached = readCached();
    if (!cached || (m_content && m_content->version >= cached->version)) return;
    m_content = cached;
    Q_EMIT contentChanged();
}

void WhatsNewStore::refresh() {}

} // namespace vorel
