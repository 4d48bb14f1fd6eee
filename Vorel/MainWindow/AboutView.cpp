/*
 * Builds the About dialog as one vertical column with a fixed width. The version line starts in
 * buildInfo(), which gathers the application version and the compiled-in build number into a map,
 * and ends in versionText(), which fills in whatever the map lacks. The website link takes its
 * host from a macro set by the build. The widgets are children of the dialog, which deletes them
 * with itself.
 */
#include "MainWindow/AboutView.h"

#include "MainWindow/ApplicationIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef VOREL_BUILD_NUMBER
// Lets buildInfo() compile when the build does not define the number.
#define VOREL_BUILD_NUMBER ""
#endif

namespace vorel {

namespace {

QString textOr(const QVariantMap& info, const QString& key, const QString& fallback)
{
    // A missing key gives an invalid QVariant, whose type is not QString either, so the one test
    // covers both a missing and a non-text value. A number 7 gives the fallback, not "7", while an
    // empty string is returned as it is.
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString) return fallback;
    return value.toString();
}

QLabel* centred(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString AboutView::versionText(const QVariantMap& info)
{
    // With only "shortVersion" set to "2.3" the result is "Version 2.3 (1)".
    return QStringLiteral("Version ") + textOr(info, QStringLiteral("shortVersion"), QStringLiteral("1.0"))
        + QStringLiteral(" (") + textOr(info, QStringLiteral("build"), QStringLiteral("1")) + QStringLiteral(")");
}

QVariantMap AboutView::buildInfo()
{
    QVariantMap info;
    // An empty version is left out of the map, because textOr() would accept the empty string and
    // the fallback would not appear.
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        info.insert(QStringLiteral("shortVersion"), version);
    if (const QString build = QStringLiteral(VOREL_BUILD_NUMBER); !build.isEmpty())
        info.insert(QStringLiteral("build"), build);
    return info;
}

AboutView::AboutView(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutView"));
    setWindowTitle(tr("About Vorel"));
    setFixedWidth(360);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(14);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    // Asking for the pixmap at the screen's pixel ratio keeps the icon sharp at 84 logical pixels
    // on a scaled display.
    icon->setPixmap(applicationIcon().pixmap(QSize(84, 84), icon->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    stack->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* name = centred(QStringLiteral("Vorel"), this);
    QFont big = name->font();
    big.setPixelSize(26);
    big.setBold(true);
    name->setFont(big);
    names->addWidget(name);
    QLabel* tagline = centred(tr("SSH, SFTP & RDP Client for Linux"), this);
    tagline->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(tagline);
    m_version = centred(versionText(buildInfo()), this);
    m_version->setObjectName(QStringLiteral("AboutVersion"));
    m_version->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(m_version);
    stack->addLayout(names);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    auto* dividerRow = new QHBoxLayout;
    // The line is 224 pixels wide: 360 less the column's margins of 28 and this row's of 40 on
    // both sides.
    dividerRow->setContentsMargins(40, 0, 40, 0);
    dividerRow->addWidget(divider);
    stack->addLayout(dividerRow);

    auto* maker = new QVBoxLayout;
    maker->setSpacing(6);
    maker->addWidget(centred(tr("by the Vorel developers"), this));
    const QString host = QStringLiteral(VOREL_WEBSITE_HOST);
    auto* link = new QLabel(this);
    link->setAlignment(Qt::AlignHCenter);
    link->setTextFormat(Qt::RichText);
    // A single arg() call replaces both places of %1, the address and the visible text.
    link->setText(QStringLiteral("<a href=\"https://%1/\">%1</a>").arg(host.toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    maker->addWidget(link);
    QLabel* legal = centred(tr("Free software, without any warranty."), this);
    legal->setForegroundRole(QPalette::PlaceholderText);
    maker->addWidget(legal);
    stack->addLayout(maker);

    m_close = new QPushButton(tr("Close"), this);
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    stack->addSpacing(4);
    stack->addWidget(m_close, 0, Qt::AlignHCenter);
}

} // namespace vorel
