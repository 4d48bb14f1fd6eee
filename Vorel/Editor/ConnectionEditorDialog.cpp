/*
 * Builds the widgets for editing one connection and keeps them in step with one
 * ConnectionEditorModel, which holds the working state. Whenever the model signals a change, the
 * redraw refreshes the tabs, the pages and the Save button from it. The page stack has a page for
 * each tab listed in the constructor, while the tab bar shows just the tabs of the current kind,
 * so the list of shown tabs translates a bar position into a stack position. Saving is handed to
 * the model with a callback, and the dialog is accepted only when that callback brings no error.
 */
#include "Editor/ConnectionEditorDialog.h"

#include "Editor/ConnectionEditorModel.h"
#include "Editor/Pages/EditorAdvancedPage.h"
#include "Editor/Pages/EditorCredentialsPage.h"
#include "Editor/Pages/EditorDisplayPage.h"
#include "Editor/Pages/EditorGatewayPage.h"
#include "Editor/Pages/EditorGeneralPage.h"
#include "Editor/Pages/EditorNetworkPage.h"
#include "Editor/Pages/EditorOnConnectPage.h"
#include "Editor/Pages/EditorPortPage.h"
#include "Editor/Pages/EditorProgramsPage.h"
#include "Editor/Pages/EditorResourcesPage.h"
#include "SessionArea/SymbolImages.h"
#include "Vault/VaultStore.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vorel {

ConnectionEditorDialog::ConnectionEditorDialog(ConnectionStore& connections, VaultStore& vault,
                                               std::optional<SSHConnection> existing, QWidget* parent,
                                               std::optional<QString> group, KeyringWorker* keyring)
    : QDialog(parent),
      m_model(new ConnectionEditorModel(connections, vault, std::move(existing), std::move(group), keyring, this))
{
    m_keyring = keyring;
    setObjectName(QStringLiteral("connectionEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(800, 580);
    // Asks the model, because the parameter was moved into it in the initializer list.
    setWindowTitle(m_model->existing() ? tr("Edit Connection") : tr("New Connection"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    m_title = new QLabel(windowTitle());
    m_title->setObjectName(QStringLiteral("title"));
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(m_title);

    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("tabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    layout->addWidget(m_tabBar);

    m_pages = new QStackedWidget;
    // One page widget per tab, in the order of the tabs' values.
    ConnectionEditorModel& model = *m_model;
    // The stack is indexed with the integer value of an EditorTab, so a row out of place here
    // would show the wrong page under a tab.
    const std::pair<EditorTab, EditorPage*> pages[] = {
        {EditorTab::general, new EditorGeneralPage(model)},
        {EditorTab::credentials, new EditorCredentialsPage(model)},
        {EditorTab::display, new EditorDisplayPage(model)},
        {EditorTab::resources, new EditorResourcesPage(model)},
        {EditorTab::programs, new EditorProgramsPage(model)},
        {EditorTab::gateway, new EditorGatewayPage(model)},
        {EditorTab::advanced, new EditorAdvancedPage(model)},
        {EditorTab::onConnect, new EditorOnConnectPage(model)},
        {EditorTab::network, new EditorNetworkPage(model)},
        {EditorTab::port, new EditorPortPage(model)},
    };
    // The dialog has a fixed size, so each page scrolls on its own. The stack then holds the
    // scroll areas, and m_pageWidgets keeps the pages themselves for redraw().
    for (const auto& [tab, page] : pages) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("page.") + editorTabValues.rawValue(tab));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        m_pages->addWidget(scroll);
        m_pageWidgets.push_back(page);
    }
    layout->addWidget(m_pages, 1);

    m_saveError = new QLabel;
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    EditorPage::showAsError(m_saveError);
    m_saveError->hide();
    layout->addWidget(m_saveError);

    auto* buttons = new QHBoxLayout;
    auto* cancel = EditorPage::button(tr("Cancel"), QStringLiteral("cancel"));
    m_saveButton = new QPushButton(tr("Save"));
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &ConnectionEditorDialog::save);

    // The index counts the shown tabs, not the pages: position 1 is looked up as m_shownTabs[1],
    // and that tab's value picks the page. The range check also covers the -1 that QTabBar sends
    // when it has no current tab.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= m_shownTabs.size()) return;
        m_pages->setCurrentIndex(static_cast<int>(m_shownTabs.at(index)));
    });

    m_deviceScan = new QTimer(this);
    m_deviceScan->setInterval(2000);
    m_deviceScan->setTimerType(Qt::PreciseTimer);
    // A tick does nothing for the other kinds. For serial, an unchanged device list emits no
    // change, so an idle dialog is not redrawn every two seconds.
    connect(m_deviceScan, &QTimer::timeout, this, [this] {
        if (m_model->proto() == ConnectionProtocol::serial) m_model->rescanDevices();
    });

    // Connected only after the pages and the Save button exist, since redraw() uses them. The
    // first drawing is called by hand, because whatever the model did in its own constructor came
    // before this connection.
    connect(m_model, &ConnectionEditorModel::changed, this, &ConnectionEditorDialog::redraw);
    rebuildTabs();
    redraw();
}

ConnectionEditorDialog::~ConnectionEditorDialog()
{
    // The widgets' bindings refer to the model's fields: take the widgets down
    // while the model still exists.
    disconnect(m_model, nullptr, this, nullptr);
    // Direct children only, since each takes its own descendants with it. The model was the
    // dialog's first child, so leaving this to the base class would delete it before the widgets.
    const QList<QWidget*> widgets = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(widgets);
}

EditorTab ConnectionEditorDialog::currentTab() const
{
    const int index = m_tabBar->currentIndex();
    return index >= 0 && index < m_shownTabs.size() ? m_shownTabs.at(index) : EditorTab::general;
}

// A tab that the current kind does not show is ignored. Otherwise the tab bar's signal switches
// the page.
void ConnectionEditorDialog::selectTab(EditorTab tab)
{
    const int index = static_cast<int>(m_shownTabs.indexOf(tab));
    if (index >= 0) m_tabBar->setCurrentIndex(index);
}

// Scans once straight away, so the device list does not wait for the first tick. The timer runs
// only while the dialog is shown.
void ConnectionEditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_model->rescanDevices();
    m_deviceScan->start();
}

void ConnectionEditorDialog::hideEvent(QHideEvent* event)
{
    m_deviceScan->stop();
    QDialog::hideEvent(event);
}

// Returns early while the set of tabs is the same, which keeps the user on the current tab through
// ordinary edits. The bar's signals are blocked so that a half-built bar cannot switch pages,
// which is why the stack is set by hand at the end.
void ConnectionEditorDialog::rebuildTabs()
{
    const QList<EditorTab> tabs = editorTabs(m_model->proto());
    if (tabs == m_shownTabs) return;
    const QSignalBlocker block(m_tabBar);
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    m_shownTabs = tabs;
    for (EditorTab tab : tabs) {
        const int index = m_tabBar->addTab(SymbolImages::icon(iconName(tab), m_tabBar->palette()), title(tab));
        m_tabBar->setTabToolTip(index, title(tab));
    }
    // Every kind has the General tab, where the kind is chosen.
    m_tabBar->setCurrentIndex(0);
    m_pages->setCurrentIndex(static_cast<int>(EditorTab::general));
}

// The flag makes a change signalled during the refresh return at once instead of recursing. Rows
// are rebuilt on all pages before any page is redrawn.
void ConnectionEditorDialog::redraw()
{
    if (m_redrawing) return;
    m_redrawing = true;
    rebuildTabs();
    for (EditorPage* page : m_pageWidgets)
        page->rebuildRows();
    for (EditorPage* page : m_pageWidgets)
        page->redraw();
    m_saveButton->setEnabled(m_model->canSave());
    m_redrawing = false;
}

void ConnectionEditorDialog::save()
{
    // The model would return without calling back in this case.
    if (!m_model->canSave()) return;
    // Without the application's worker (a dialog made on its own), the
    // vault's worker does the keyring calls.
    KeyringWorker& worker = m_keyring ? *m_keyring : m_model->vault().keyring();
    m_model->save(worker, [this](std::optional<ConnectionEditorError> error, SSHConnection record) {
        saveFinished(error, record);
    });
}

// On an error the record is empty and the dialog stays open for another try. On success saved()
// goes out before accept(), so receivers have the record before the dialog closes.
void ConnectionEditorDialog::saveFinished(const std::optional<ConnectionEditorError>& error,
                                          const SSHConnection& record)
{
    if (error) {
        m_saveError->setText(error->localizedDescription());
        m_saveError->show();
        return;
    }
    m_saveError->hide();
    Q_EMIT saved(record);
    accept();
}













// advanced










} // namespace vorel
