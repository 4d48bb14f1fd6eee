#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QMimeData;

namespace vorel {

// What file-table rows carry when dragged. The row ids travel under the
// commander type only (never as plain text, so text dragged from another
// application is never read as an id), with the identity of the model whose
// rows they are beside them; this computer's rows also carry their file URLs.
namespace CommanderDrag {

inline const QString entryType = QStringLiteral("com.kestrix.vorel.commander-entry");
inline const QString sourceType = QStringLiteral("com.kestrix.vorel.commander-source");

std::unique_ptr<QMimeData> mimeData(const QStringList& ids, const QString& sourceIdentity);

// What a drop on a table of the model `identity` delivers: row ids of this
// model (they win over URLs), else file URLs. Rows of another model are not
// this model's rows: a server path from another window would name a file on
// another server. They count only through the file URLs they carry.
struct Drop {
    QStringList ids;
    QList<QUrl> urls;
    bool isEmpty() const { return ids.isEmpty() && urls.isEmpty(); }
};
Drop read(const QMimeData& data, const QString& identity);

} // namespace CommanderDrag
} // namespace vorel
