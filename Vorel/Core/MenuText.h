#pragma once

#include <QString>

namespace vorel {

// `text` as the label of a menu item or button that shows it exactly as
// written. Qt reads a lone "&" in such a label as the mark of a keyboard
// mnemonic: "R&D Lab" would show as "RD Lab" with the D underlined. Names the
// user typed (groups, connections, vault entries, snippets, sessions) go
// through here before they become a label.
QString plainMenuText(const QString& text);

} // namespace vorel
