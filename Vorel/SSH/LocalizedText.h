#pragma once

#include <string>

namespace vorel {

// A user-facing sentence through the translation lookup; the English text is
// the key and the fallback. Safe on any thread.
std::string localizedText(const char* english);

} // namespace vorel
