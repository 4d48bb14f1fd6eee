#pragma once

#include <QString>

namespace vorel {

// Where files pasted from a remote session are copied: a private folder of
// ours (0700, owned by us) holding one folder per session. A new paste
// replaces the session's previous one; the session's folder goes when the
// session ends, and removeAll() clears everything at quit.
class RDPClipboardFolder {
public:
    RDPClipboardFolder();
    ~RDPClipboardFolder();
    RDPClipboardFolder(const RDPClipboardFolder&) = delete;
    RDPClipboardFolder& operator=(const RDPClipboardFolder&) = delete;

    // An empty folder for the next paste (the previous paste is removed);
    // empty text when it cannot be made safely.
    QString freshPasteFolder();

    // The private root: the system temporary folder plus
    // "Vorel-RDP-Clipboard-<uid>"; empty when it exists but is not ours and
    // private.
    static QString root();
    static void removeAll();

private:
    QString sessionFolder_;
};

} // namespace vorel
