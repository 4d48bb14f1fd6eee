#pragma once

#include <string>
#include <vector>

namespace vorel::test {

// Just enough JSON writing for the configs the fixtures hand their scripts.
std::string jsonQuoted(const std::string& text);
std::string jsonList(const std::vector<std::string>& items);

} // namespace vorel::test
