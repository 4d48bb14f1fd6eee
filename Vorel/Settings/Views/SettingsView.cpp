/*
 * Assembles the settings dialog from its five tabs and a Done button. Each tab gets a reference to
 * this dialog, through which it can reach the shared stores and dismissThen.
 */
#include "Settings/Views/SettingsView.h"

#include "SessionArea/SymbolImages.h"
#include "Settings/Views/AITab.h"
#include "Settings/Views/AppearanceTab.h"
#include "Settings/Views/FilesTab.h"
#include "Settings/Views/GeneralTab.h"
#include "Settings/Views/TerminalTab.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vorel {

SettingsView::SettingsView(const Stores& stores, QWidget* parent)
    : QDialog(parent)
    , m_stores(stores)
{
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(tr("Settings"));
    setFixedSize(540, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    m_tabs = new QTabWidget;
    // GeneralTab already calls stores() in its constructor, so m_stores has to be set before the
    // tabs are created, as the initializer list does.
    m_tabs->addTab(new GeneralTab(*this), SymbolImages::icon(QStringLiteral("gearshape"), palette()), tr("General"));
    m_tabs->addTab(new AppearanceTab(*this), SymbolImages::icon(QStringLiteral("paintpalette"), palette()),
        tr("Appearance"));
    m_tabs->addTab(new TerminalTab(*this), SymbolImages::icon(QStringLiteral("terminal"), palette()), tr("Terminal"));
    m_tabs->addTab(new FilesTab(*this), SymbolImages::icon(QStringLiteral("folder"), palette()), tr("Files"));
    m_tabs->addTab(new AITab(*this), SymbolImages::icon(QStringLiteral("sparkles"), palette()), tr("AI"));
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs, 1);
    auto* bar = new QDialogButtonBox;
    bar->setContentsMargins(10, 10, 10, 10);
    QPushButton* done = bar->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(bar);
}

// Lets a tab close the settings and then open something else. The action may run when the dialog
// and its tabs no longer exist, so it must not capture them unguarded; GeneralTab passes a
// QPointer to the AppState for this reason.
void SettingsView::dismissThen(std::function<void()> action)
{
    accept();
    // The timer belongs to the application, not to this window, which may be gone by then.
    QTimer::singleShot(300, QCoreApplication::instance(), std::move(action));
}

} // namespace vorel
