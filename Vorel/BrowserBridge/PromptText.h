#pragma once

#include <QString>

namespace vorel {

// A value from a browser (a domain, an entry name, a browser name) as a
// consent prompt may show it: plain text without control or bidirectional
// formatting characters, which could make the prompt read as something else,
// and shortened with "…" when long.
QString promptText(const QString& value, int maxLength = 80);

} // namespace vorel
