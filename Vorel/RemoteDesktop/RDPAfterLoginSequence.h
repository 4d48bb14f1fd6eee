#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace vorel {

// One key event the store types for the user.
struct RDPScancodeKey {
    quint8 code = 0;
    bool down = false;
    bool extended = false;
    bool operator==(const RDPScancodeKey&) const = default;
};
struct RDPUnicodeKey {
    quint16 unit = 0;
    bool operator==(const RDPUnicodeKey&) const = default;
};
using RDPKeyEvent = std::variant<RDPScancodeKey, RDPUnicodeKey>;

// The keys of an after-login command: Win+R opens the Run dialog, then the
// command's UTF-16 units, then Enter.
struct RDPAfterLoginSequence {
    QList<RDPKeyEvent> runDialog;
    QList<RDPKeyEvent> command;

    // Empty for an empty command.
    static RDPAfterLoginSequence forCommand(const QString& text);
};

} // namespace vorel
