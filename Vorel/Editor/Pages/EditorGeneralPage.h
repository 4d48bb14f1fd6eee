#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's General tab.
class EditorGeneralPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorGeneralPage(ConnectionEditorModel& model);

private:
    void openNewGroupAlert();
    void openIconPanel();
};

} // namespace vorel
