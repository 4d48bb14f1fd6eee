#pragma once

#include "Editor/EditorPage.h"

#include <QList>
#include <QUuid>

class QVBoxLayout;

namespace vorel {

// The connection editor's Credentials tab.
class EditorCredentialsPage : public EditorPage {
    Q_OBJECT
public:
    explicit EditorCredentialsPage(ConnectionEditorModel& model);

private:
    void openKeyPanel();
};

} // namespace vorel
