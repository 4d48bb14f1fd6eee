/*
 * Gives an editor target the text by which two requests for the same sheet are recognised.
 */
#include "MainWindow/EditorTarget.h"

#include "Core/JsonCoders.h"

namespace vorel {

QString EditorTarget::id() const
{
    switch (value) {
    case Case::newIn: return QStringLiteral("new:") + groupPath;
    case Case::edit: return json::uuidString(record->id);
    case Case::newConnection: break;
    }
    return QStringLiteral("new");
}

} // namespace vorel
