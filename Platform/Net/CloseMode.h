#pragma once

namespace vorel::net {

// What a close shuts: both directions, or only reading or only writing (a half-close).
enum class CloseMode { all, input, output };

} // namespace vorel::net
