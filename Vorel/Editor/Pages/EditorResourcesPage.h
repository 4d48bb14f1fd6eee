/*
 * Declares the page for shared devices and folders, which rebuilds its folder rows on request.
 */
#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Resources tab.
class EditorResourcesPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorResourcesPage(ConnectionEditorModel& model);
    void rebuildRows() override { rebuildFolderRows(); }

private:
    void rebuildFolderRows();
    void openFolderPanel();
    QVBoxLayout* m_folderRows = nullptr;
    // Ids of the rows now shown, in order; compared with the model's to detect changes.
    QList<QUuid> m_folderRowIds;
};

} // namespace vorel
