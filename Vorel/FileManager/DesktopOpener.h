#pragma once

#include <QString>

namespace vorel {

// Hands a local file to the editor named by "vorel.defaultEditorApp" (a
// desktop entry, started with the file as its argument, never through a
// shell), or with none set to the desktop's default application for its type.
void openInDefaultEditor(const QString& localPath);

} // namespace vorel
