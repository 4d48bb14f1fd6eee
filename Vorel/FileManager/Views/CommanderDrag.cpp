/*
 * Packs dragged rows into mime data and unpacks them on a drop: the identity written beside the
 * ids decides whether read returns those ids or falls back to the file URLs.
 */
#include "FileManager/Views/CommanderDrag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

namespace vorel::CommanderDrag {

std::unique_ptr<QMimeData> mimeData(const QStringList& ids, const QString& sourceIdentity)
{
    auto data = std::make_unique<QMimeData>();
    // A JSON list: names may hold line breaks.
    data->setData(entryType, QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
    data->setData(sourceType, sourceIdentity.toUtf8());
    QList<QUrl> urls;
    for (const QString& id : ids) {
        // "L:/tmp/a" gives the URL of /tmp/a; an "R:" row adds none.
        if (id.startsWith(u"L:")) urls.append(QUrl::fromLocalFile(id.mid(2)));
    }
    if (!urls.isEmpty()) data->setUrls(urls);
    return data;
}

Drop read(const QMimeData& data, const QString& identity)
{
    Drop drop;
    // Two empty identities would compare equal, so an empty one is refused and the ids are not
    // read.
    if (data.hasFormat(entryType) && QString::fromUtf8(data.data(sourceType)) == identity && !identity.isEmpty()) {
        for (const QJsonValue& value : QJsonDocument::fromJson(data.data(entryType)).array()) {
            if (value.isString()) drop.ids.append(value.toString());
        }
        // Malformed JSON or a list without strings leaves ids empty, and the URLs get their turn.
        if (!drop.ids.isEmpty()) return drop;
    }
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) drop.urls.append(url);
    }
    return drop;
}

} // namespace vorel::CommanderDrag
