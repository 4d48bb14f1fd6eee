#pragma once

#include "Settings/AppSettings.h"

#include <QWidget>

class QVBoxLayout;

namespace vorel {

// The snippet rows (name, command, delete), "Add snippet" and the caption.
// Works on its own copy of the list and stores the whole list on every change.
class SnippetsSection : public QWidget {
    Q_OBJECT

public:
    explicit SnippetsSection(QWidget* parent = nullptr);

    const QList<AppSettings::Snippet>& snippets() const { return m_snippets; }
    void addSnippet();
    void deleteSnippet(const QUuid& id);
    void setName(const QUuid& id, const QString& name);
    void setCommand(const QUuid& id, const QString& command);

private:
    void rebuildRows();
    void store();

    QList<AppSettings::Snippet> m_snippets;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace vorel
