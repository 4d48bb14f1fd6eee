#pragma once

#include "SSH/HostKeyQuestion.h"

#include <functional>

class QMessageBox;
class QWidget;

namespace vorel {

// The user's side of a host-key question: an application-modal alert over
// the active window. It is shown, not run in a nested event loop, so the SSH
// work of other tabs keeps going while it waits.
class HostKeyAlert {
public:
    // Shows the alert for `question`; `answer` runs once with true when the
    // user chose the button that trusts the key. Closing the alert any other
    // way (Escape, the window's close button) counts as not trusting.
    static QMessageBox* open(const HostKeyQuestion& question, QWidget* parent, std::function<void(bool)> answer);

    // Makes these alerts the process-wide host-key asker.
    static void install();

    static constexpr const char* objectName = "hostKeyAlert";
};

} // namespace vorel
