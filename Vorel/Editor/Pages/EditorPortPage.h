#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Port tab.
class EditorPortPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorPortPage(ConnectionEditorModel& model);
};

} // namespace vorel
