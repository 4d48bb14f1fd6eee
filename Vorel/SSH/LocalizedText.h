#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vorel {

// A user-facing sentence through the translation lookup; the English text is
// the key and the fallback. Safe on any thread.
std::string localizedText(const char* english);

// localizedText with "%1" ... "%9" replaced by the values, in one pass, so a
// value that itself contains "%2" is kept as it is.
std::string localizedText(const char* english, std::initializer_list<std::string_view> values);

} // namespace vorel
