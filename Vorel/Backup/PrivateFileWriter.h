#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorel {

// Writes a file that only its owner may read, all or nothing: the bytes go to
// a new temporary file (mode 0600) in the target's folder, are synced to the
// disk, and the temporary file is then renamed over the target. A failure
// leaves the target as it was and removes the temporary file. Blocks on the
// disk: run it off the main thread.
class PrivateFileWriter {
public:
    // Nothing on success, else the system's description of the failure.
    static std::optional<QString> write(const QString& path, const QByteArray& bytes);
};

} // namespace vorel
