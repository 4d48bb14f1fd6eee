#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Display tab.
class EditorDisplayPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorDisplayPage(ConnectionEditorModel& model);
};

} // namespace vorel
