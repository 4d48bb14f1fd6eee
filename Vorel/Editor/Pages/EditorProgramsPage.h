#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Programs tab.
class EditorProgramsPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorProgramsPage(ConnectionEditorModel& model);
};

} // namespace vorel
