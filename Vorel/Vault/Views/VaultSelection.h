#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

namespace vorel {

// The vault browser's multiple selection: the entries picked with
// Ctrl-clicks. The browser owns it and hands it to every card, which reads
// and changes it; it lives as long as the browser and is never saved.
class VaultSelection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QSet<QUuid>& ids() const { return m_ids; }
    bool contains(const QUuid& id) const { return m_ids.contains(id); }
    void set(const QSet<QUuid>& ids);
    void toggle(const QUuid& id);
    void clear() { set({}); }

Q_SIGNALS:
    void changed();

private:
    QSet<QUuid> m_ids;
};

} // namespace vorel
