#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Advanced tab.
class EditorAdvancedPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorAdvancedPage(ConnectionEditorModel& model);
};

} // namespace vorel
