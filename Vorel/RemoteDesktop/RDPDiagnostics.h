#pragma once

#include <QString>

namespace vorel {

// The remote desktop's printed diagnostics, for chasing size and frame
// hand-over problems from a terminal. Two process switches, each read once,
// the first time it is needed, and on only when exactly "1":
// VOREL_RDP_LOG prints the store's and the canvases' lines on standard
// output, VOREL_RDP_STATS shows the frame-rate badge. The lines carry sizes
// and view tags only, never anything typed or a credential.
class RDPDiagnostics {
public:
    static bool loggingOn();
    static bool statisticsOn();
    // Prints one line when logging is on.
    static void print(const QString& line);
    // A short tag that tells two views apart in the lines: "#" and the
    // object's address modulo 1000.
    static QString tag(const void* object);
    // Whole numbers joined by "x".
    static QString size(int width, int height);
};

} // namespace vorel
