#pragma once

#include <QString>

namespace vorel {

// The text without the spaces and tabs at both ends. Line breaks and other
// white space stay, so a pasted line break is never silently dropped.
QString trimmedSpacesAndTabs(const QString& text);

} // namespace vorel
