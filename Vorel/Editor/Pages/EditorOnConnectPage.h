#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's On Connect tab.
class EditorOnConnectPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorOnConnectPage(ConnectionEditorModel& model);
};

} // namespace vorel
