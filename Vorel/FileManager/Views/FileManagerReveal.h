#pragma once

#include <QString>

namespace vorel {

// "Reveal in File Manager": asks the desktop's file manager to show the item
// selected (the freedesktop FileManager1 interface on the session bus),
// falling back to opening its folder when no file manager answers. The call
// never waits on the bus.
namespace FileManagerReveal {

void reveal(const QString& path);

} // namespace FileManagerReveal
} // namespace vorel
