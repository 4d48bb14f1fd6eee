#pragma once

#include <QString>

namespace vorel {

// Opens the bridge's listening socket. The folder that holds it is ours alone:
// it is created (0700) when missing, and an existing one must belong to us,
// have mode 0700 and not be a link, so no other user can reach or replace the
// socket. A socket file that another live listener answers on is left alone;
// a stale one is replaced.
class BridgeListener {
public:
    struct Result {
        int fd = -1;       // the listening socket, or -1
        QString problem;   // the text the settings show when fd is -1
    };

    static Result open(const QString& folder, const QString& path);
};

} // namespace vorel
