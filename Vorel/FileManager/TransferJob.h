#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

// One upload or download as the transfers panel shows it.
struct TransferJob {
    enum class Dir { up, down };

    QUuid id;
    // The local item's name (upload), the remote file's or folder's name (download).
    QString name;
    Dir direction = Dir::up;
    double progress = 0;
    bool done = false;
    // "Cancelling…" while a cancel is under way; after the end none on
    // success, "Cancelled", or the error's text.
    std::optional<QString> error;

    friend bool operator==(const TransferJob&, const TransferJob&) = default;
};

} // namespace vorel
