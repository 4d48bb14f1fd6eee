#pragma once

#include <QtGlobal>

namespace vorel {

// A token for one connection attempt, unique in the process. Password
// questions carry it so that the attempt that asked can withdraw them; the
// SSH service, the file manager's client and the central state draw from
// this one counter so their tokens never collide.
quint64 newPasswordAttemptToken();

} // namespace vorel
