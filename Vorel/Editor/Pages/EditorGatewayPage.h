#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Gateway tab.
class EditorGatewayPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorGatewayPage(ConnectionEditorModel& model);
};

} // namespace vorel
