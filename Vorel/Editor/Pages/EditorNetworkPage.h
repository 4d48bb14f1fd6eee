/*
 * Declares a page whose rebuildRows override brings the tunnel rows up to date.
 */
#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Network tab.
class EditorNetworkPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorNetworkPage(ConnectionEditorModel& model);
    void rebuildRows() override { rebuildTunnelRows(); }

private:
    void rebuildTunnelRows();
    QVBoxLayout* m_tunnelRows = nullptr;
    // Ids the current rows were built for, in row order.
    QList<QUuid> m_tunnelRowIds;
};

} // namespace vorel
