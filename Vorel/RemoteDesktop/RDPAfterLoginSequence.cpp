/*
 * Turns a command into two runs of key presses and releases, one for the dialog and one for the
 * text; an empty command leaves both empty.
 */
#include "RemoteDesktop/RDPAfterLoginSequence.h"

namespace vorel {

RDPAfterLoginSequence RDPAfterLoginSequence::forCommand(const QString& text)
{
    RDPAfterLoginSequence sequence;
    if (text.isEmpty()) return sequence;
    sequence.runDialog = {RDPScancodeKey{0x5B, true, true}, RDPScancodeKey{0x13, true, false},
        RDPScancodeKey{0x13, false, false}, RDPScancodeKey{0x5B, false, true}};
    // A character outside the basic plane becomes two events, one per surrogate.
    for (QChar unit : text) sequence.command << RDPUnicodeKey{unit.unicode()};
    sequence.command << RDPScancodeKey{0x1C, true, false} << RDPScancodeKey{0x1C, false, false};
    return sequence;
}

} // namespace vorel
