#include "Vault/Views/VaultSymbols.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace vorel::VaultSymbols {

namespace {

struct Symbol {
    const char* themeName; // the freedesktop icon that means the same
    QChar glyph;           // drawn when the theme has none
};

const QHash<QString, Symbol>& symbols()
{
    static const QHash<QString, Symbol> table{
        {QStringLiteral("lock.fill"), {"changes-prevent", QChar(0x25A3)}},
        {QStringLiteral("key.fill"), {"dialog-password", QChar(0x26B7)}},
        {QStringLiteral("curlybraces"), {"text-x-script", QChar(u'{')}},
        {QStringLiteral("note.text"), {"text-x-generic", QChar(0x2261)}},
        {QStringLiteral("lock.shield"), {"security-high", QChar(0x25C8)}},
        {QStringLiteral("doc.on.doc"), {"edit-copy", QChar(0x2750)}},
        {QStringLiteral("magnifyingglass"), {"edit-find", QChar(0x2315)}},
        {QStringLiteral("xmark.circle.fill"), {"edit-clear", QChar(0x2297)}},
        {QStringLiteral("plus"), {"list-add", QChar(u'+')}},
        {QStringLiteral("link"), {"insert-link", QChar(0x221E)}},
        {QStringLiteral("clock.badge.exclamationmark"), {"appointment-missed", QChar(0x26A0)}},
        {QStringLiteral("questionmark.circle"), {"help-about", QChar(u'?')}},
        {QStringLiteral("questionmark.folder"), {"folder-open", QChar(u'?')}},
        {QStringLiteral("clock.arrow.circlepath"), {"document-open-recent", QChar(0x21BA)}},
        {QStringLiteral("puzzlepiece.extension"), {"application-x-addon", QChar(0x2726)}},
        {QStringLiteral("folder"), {"folder", QChar(0x25AD)}},
        {QStringLiteral("chevron.right"), {"pan-end", QChar(0x203A)}},
        {QStringLiteral("chevron.down"), {"pan-down", QChar(0x2304)}},
    };
    return table;
}

QIcon drawn(QChar glyph)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(glyph));
    return QIcon(pixmap);
}

} // namespace

QIcon icon(const QString& name)
{
    const auto found = symbols().constFind(name);
    if (found == symbols().cend()) return {};
    const QString themeName = QString::fromLatin1(found->themeName);
    if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
    return drawn(found->glyph);
}

QString kindSymbol(VaultKind kind)
{
    switch (kind) {
    case VaultKind::password: return QStringLiteral("lock.fill");
    case VaultKind::sshKey: return QStringLiteral("key.fill");
    case VaultKind::apiKey: return QStringLiteral("curlybraces");
    case VaultKind::note: return QStringLiteral("note.text");
    }
    return {};
}

} // namespace vorel::VaultSymbols
