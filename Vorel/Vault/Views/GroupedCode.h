#pragma once

#include <QString>

namespace vorel {

// A six-character one-time code as three characters, a space and three
// ("123 456"); any other text unchanged. Only for showing: copies take the
// digits without the space.
QString groupedCode(const QString& code);

} // namespace vorel
