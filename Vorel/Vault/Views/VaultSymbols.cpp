/*
 * Turns symbol names into icons and vault kinds into symbol names. A name must be in the table to
 * give an icon at all; SymbolImages is asked first, and the table's character is drawn when it has
 * nothing.
 */
#include "Vault/Views/VaultSymbols.h"

#include "SessionArea/SymbolImages.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace vorel::VaultSymbols {

namespace {

// The character drawn for each symbol we have no drawing of our own for.
const QHash<QString, QChar>& symbols()
{
    // Built on the first call and shared by later ones.
    static const QHash<QString, QChar> table{
        {QStringLiteral("lock.fill"), QChar(0x25A3)},
        {QStringLiteral("key.fill"), QChar(0x26B7)},
        {QStringLiteral("curlybraces"), QChar(u'{')},
        {QStringLiteral("note.text"), QChar(0x2261)},
        {QStringLiteral("lock.shield"), QChar(0x25C8)},
        {QStringLiteral("doc.on.doc"), QChar(0x2750)},
        {QStringLiteral("magnifyingglass"), QChar(0x2315)},
        {QStringLiteral("xmark.circle.fill"), QChar(0x2297)},
        {QStringLiteral("plus"), QChar(u'+')},
        {QStringLiteral("link"), QChar(0x221E)},
        {QStringLiteral("clock.badge.exclamationmark"), QChar(0x26A0)},
        {QStringLiteral("questionmark.circle"), QChar(u'?')},
        {QStringLiteral("questionmark.folder"), QChar(u'?')},
        {QStringLiteral("clock.arrow.circlepath"), QChar(0x21BA)},
        {QStringLiteral("puzzlepiece.extension"), QChar(0x2726)},
        {QStringLiteral("folder"), QChar(0x25AD)},
        {QStringLiteral("chevron.right"), QChar(0x203A)},
        {QStringLiteral("chevron.down"), QChar(0x2304)},
    };
    return table;
}

QIcon drawn(QChar glyph)
{
    QPixmap pixmap(32, 32);
    // Only the glyph may be opaque: the rows and chips tint these pixmaps through their
    // transparency, and a filled background would become a solid square.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    // Sized in pixels to fit the 32-pixel square whatever the application's font size is.
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    // The colour is fixed when the icon is drawn, so a later palette change needs a new icon.
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(glyph));
    return QIcon(pixmap);
}

} // namespace

QIcon icon(const QString& name)
{
    const auto found = symbols().constFind(name);
    // An unknown name gives a null icon, without asking SymbolImages. The check also makes it
    // valid to read `found` below.
    if (found == symbols().cend()) return {};
    // Our own drawing where there is one, so the symbol looks the same on
    // every desktop, icon theme or none; else the character that stands for it.
    const QIcon own = SymbolImages::icon(name, QApplication::palette());
    return own.isNull() ? drawn(*found) : own;
}

QString kindSymbol(VaultKind kind)
{
    // There is no default case, so compilers can warn when a new kind is not handled here.
    switch (kind) {
    case VaultKind::password: return QStringLiteral("lock.fill");
    case VaultKind::sshKey: return QStringLiteral("key.fill");
    case VaultKind::apiKey: return QStringLiteral("curlybraces");
    case VaultKind::note: return QStringLiteral("note.text");
    }
    return {};
}

} // namespace vorel::VaultSymbols
