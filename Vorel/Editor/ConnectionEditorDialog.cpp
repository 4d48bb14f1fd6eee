#include "Editor/ConnectionEditorDialog.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
#include "Core/RDPChoices.h"
#include "Vault/VaultStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

template <typename E, typename Table> std::vector<std::pair<E, QString>> rdpOptions(const Table& table)
{
    std::vector<std::pair<E, QString>> options;
    for (E value : table.allCases())
        options.emplace_back(value, table.label(value));
    return options;
}

QGroupBox* section(QVBoxLayout* page, const QString& title, const QString& objectName = {})
{
    // A title is plain text: "&" is not a mnemonic marker here.
    auto* box = new QGroupBox(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (!objectName.isEmpty()) box->setObjectName(objectName);
    page->addWidget(box);
    return box;
}

QFormLayout* formIn(QGroupBox* box)
{
    auto* outer = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(form);
    return form;
}

QVBoxLayout* outerOf(QGroupBox* box)
{
    return static_cast<QVBoxLayout*>(box->layout());
}

QFormLayout* addForm(QBoxLayout* layout)
{
    auto* form = new QFormLayout;
    layout->addLayout(form);
    return form;
}

// A part of a page shown and hidden as one: a form, then what is added below it.
struct Block {
    QWidget* widget;
    QVBoxLayout* layout;
    QFormLayout* form;
};

Block block(const QString& objectName = {})
{
    auto* widget = new QWidget;
    if (!objectName.isEmpty()) widget->setObjectName(objectName);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return {widget, layout, addForm(layout)};
}

// A push button that Return in a text field does not press.
QPushButton* button(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

// The "−" at the end of a list row.
QToolButton* removeRowButton()
{
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    remove->setText(QStringLiteral("−"));
    remove->setAutoRaise(true);
    return remove;
}

void showAsError(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::red));
    widget->setPalette(palette);
}

// A sheet-like file panel that deletes itself when closed.
QFileDialog* filePanel(QWidget* parent, const QString& title, const QString& objectName, QFileDialog::FileMode mode)
{
    auto* panel = new QFileDialog(parent, title);
    panel->setObjectName(objectName);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(mode);
    return panel;
}

void setTextIfDifferent(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) edit->setText(text);
}

// Replaces a combo box's options only when they changed, so an open popup
// and the current choice are not disturbed by every redraw.
void setOptions(QComboBox* combo, const QList<QPair<QString, QVariant>>& options)
{
    bool same = combo->count() == options.size();
    for (int i = 0; same && i < options.size(); ++i)
        same = combo->itemText(i) == options.at(i).first && combo->itemData(i) == options.at(i).second;
    if (same) return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& [text, data] : options)
        combo->addItem(text, data);
}

QVariant linkData(const std::optional<QUuid>& id)
{
    return id ? QVariant(id->toString(QUuid::WithoutBraces)) : QVariant(QString());
}

std::optional<QUuid> linkFrom(const QVariant& data)
{
    const QString text = data.toString();
    if (text.isEmpty()) return std::nullopt;
    return QUuid::fromString(text);
}

void selectData(QComboBox* combo, const QVariant& data)
{
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(data));
}

} // namespace

template <typename E>
QComboBox* ConnectionEditorDialog::addChoice(QFormLayout* form, const QString& objectName, const QString& label,
                                             E& field, const std::vector<std::pair<E, QString>>& options)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    for (int i = 0; i < static_cast<int>(options.size()); ++i)
        combo->addItem(options[i].second, i);
    form->addRow(label, combo);
    connect(combo, &QComboBox::activated, this, [this, &field, options](int index) {
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        field = options[index].first;
        m_model->notifyChanged();
    });
    onRedraw([combo, &field, options] {
        // A stored value that is none of the options (a line speed typed
        // elsewhere, say) shows as no choice rather than as the first option;
        // it is kept unless the user picks another.
        int shown = -1;
        for (int i = 0; i < static_cast<int>(options.size()); ++i)
            if (options[i].first == field) {
                shown = i;
                break;
            }
        if (combo->currentIndex() != shown) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(shown);
        }
    });
    return combo;
}

template <typename Options>
QComboBox* ConnectionEditorDialog::addLink(QFormLayout* form, const QString& objectName, const QString& label,
                                           std::optional<QUuid>& field, Options options)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    form->addRow(label, combo);
    connect(combo, &QComboBox::activated, this, [this, combo, &field](int index) {
        field = linkFrom(combo->itemData(index));
        m_model->notifyChanged();
    });
    onRedraw([this, combo, &field, options] {
        QList<QPair<QString, QVariant>> entries;
        for (const auto& option : (m_model->*options)())
            entries.append({option.title, linkData(option.id)});
        setOptions(combo, entries);
        selectData(combo, linkData(field));
    });
    return combo;
}

QLineEdit* ConnectionEditorDialog::addText(QFormLayout* form, const QString& objectName, const QString& label,
                                           QString& field, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    form->addRow(label, edit);
    connect(edit, &QLineEdit::textEdited, this, [this, &field](const QString& text) {
        field = text;
        m_model->notifyChanged();
    });
    onRedraw([edit, &field] { setTextIfDifferent(edit, field); });
    return edit;
}

QCheckBox* ConnectionEditorDialog::addCheck(QBoxLayout* layout, const QString& objectName, const QString& label,
                                            bool& field)
{
    auto* check = new QCheckBox(label);
    check->setObjectName(objectName);
    layout->addWidget(check);
    connect(check, &QCheckBox::toggled, this, [this, &field](bool on) {
        field = on;
        m_model->notifyChanged();
    });
    onRedraw([check, &field] {
        const QSignalBlocker block(check);
        check->setChecked(field);
    });
    return check;
}

QLabel* ConnectionEditorDialog::addCaption(QBoxLayout* layout, const QString& text, bool error)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (error) {
        showAsError(label);
    } else {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    layout->addWidget(label);
    return label;
}

ConnectionEditorDialog::ConnectionEditorDialog(ConnectionStore& connections, VaultStore& vault,
                                               std::optional<SSHConnection> existing, QWidget* parent,
                                               std::optional<QString> group)
    : QDialog(parent),
      m_model(new ConnectionEditorModel(connections, vault, std::move(existing), std::move(group), this))
{
    setObjectName(QStringLiteral("connectionEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(800, 580);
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
    const std::pair<EditorTab, QWidget* (ConnectionEditorDialog::*)()> builders[] = {
        {EditorTab::general, &ConnectionEditorDialog::buildGeneralPage},
        {EditorTab::credentials, &ConnectionEditorDialog::buildCredentialsPage},
        {EditorTab::display, &ConnectionEditorDialog::buildDisplayPage},
        {EditorTab::resources, &ConnectionEditorDialog::buildResourcesPage},
        {EditorTab::programs, &ConnectionEditorDialog::buildProgramsPage},
        {EditorTab::gateway, &ConnectionEditorDialog::buildGatewayPage},
        {EditorTab::advanced, &ConnectionEditorDialog::buildAdvancedPage},
        {EditorTab::onConnect, &ConnectionEditorDialog::buildOnConnectPage},
        {EditorTab::network, &ConnectionEditorDialog::buildNetworkPage},
        {EditorTab::port, &ConnectionEditorDialog::buildPortPage},
    };
    for (const auto& [tab, build] : builders) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("page.") + editorTabValues.rawValue(tab));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget((this->*build)());
        m_pages->addWidget(scroll);
    }
    layout->addWidget(m_pages, 1);

    m_saveError = new QLabel;
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    showAsError(m_saveError);
    m_saveError->hide();
    layout->addWidget(m_saveError);

    auto* buttons = new QHBoxLayout;
    auto* cancel = button(tr("Cancel"), QStringLiteral("cancel"));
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

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= m_shownTabs.size()) return;
        m_pages->setCurrentIndex(static_cast<int>(m_shownTabs.at(index)));
    });

    m_deviceScan = new QTimer(this);
    m_deviceScan->setInterval(2000);
    m_deviceScan->setTimerType(Qt::PreciseTimer);
    connect(m_deviceScan, &QTimer::timeout, this, [this] {
        if (m_model->proto() == ConnectionProtocol::serial) m_model->rescanDevices();
    });

    connect(m_model, &ConnectionEditorModel::changed, this, &ConnectionEditorDialog::redraw);
    rebuildTabs();
    redraw();
}

ConnectionEditorDialog::~ConnectionEditorDialog()
{
    // The widgets' bindings refer to the model's fields: take the widgets down
    // while the model still exists.
    disconnect(m_model, nullptr, this, nullptr);
    m_redraws.clear();
    const QList<QWidget*> widgets = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(widgets);
}

EditorTab ConnectionEditorDialog::currentTab() const
{
    const int index = m_tabBar->currentIndex();
    return index >= 0 && index < m_shownTabs.size() ? m_shownTabs.at(index) : EditorTab::general;
}

void ConnectionEditorDialog::selectTab(EditorTab tab)
{
    const int index = static_cast<int>(m_shownTabs.indexOf(tab));
    if (index >= 0) m_tabBar->setCurrentIndex(index);
}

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

void ConnectionEditorDialog::rebuildTabs()
{
    const QList<EditorTab> tabs = editorTabs(m_model->proto());
    if (tabs == m_shownTabs) return;
    const QSignalBlocker block(m_tabBar);
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    m_shownTabs = tabs;
    for (EditorTab tab : tabs) {
        const int index = m_tabBar->addTab(QIcon::fromTheme(iconName(tab)), title(tab));
        m_tabBar->setTabToolTip(index, title(tab));
    }
    // Every kind has the General tab, where the kind is chosen.
    m_tabBar->setCurrentIndex(0);
    m_pages->setCurrentIndex(static_cast<int>(EditorTab::general));
}

void ConnectionEditorDialog::redraw()
{
    if (m_redrawing) return;
    m_redrawing = true;
    rebuildTabs();
    rebuildTunnelRows();
    rebuildFolderRows();
    for (const auto& redrawOne : m_redraws)
        redrawOne();
    m_saveButton->setEnabled(m_model->canSave());
    m_redrawing = false;
}

void ConnectionEditorDialog::save()
{
    if (!m_model->canSave()) return;
    SSHConnection record;
    if (const auto error = m_model->save(&record)) {
        m_saveError->setText(error->localizedDescription());
        m_saveError->show();
        return;
    }
    m_saveError->hide();
    Q_EMIT saved(record);
    accept();
}

// ---------------------------------------------------------------- General

QWidget* ConnectionEditorDialog::buildGeneralPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ConnectionEditorModel& model = *m_model;

    auto* connection = section(layout, tr("Connection"), QStringLiteral("connectionSection"));
    auto* outer = new QVBoxLayout(connection);

    auto* iconRow = new QHBoxLayout;
    auto* preview = new QLabel;
    preview->setObjectName(QStringLiteral("iconPreview"));
    preview->setFixedSize(32, 32);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    iconRow->addWidget(preview);
    auto* iconText = new QVBoxLayout;
    iconText->addWidget(new QLabel(tr("Icon")));
    addCaption(iconText, tr("Leave empty to use the detected system logo."));
    iconRow->addLayout(iconText);
    iconRow->addStretch(1);
    auto* choose = button(tr("Choose…"), QStringLiteral("chooseIcon"));
    auto* remove = button(tr("Remove Custom Icon"), QStringLiteral("removeIcon"));
    iconRow->addWidget(choose);
    iconRow->addWidget(remove);
    outer->addLayout(iconRow);
    connect(choose, &QPushButton::clicked, this, &ConnectionEditorDialog::openIconPanel);
    connect(remove, &QPushButton::clicked, this, [this] { m_model->removeIcon(); });
    onRedraw([this, preview, remove] {
        if (m_model->icon)
            preview->setPixmap(
                QPixmap::fromImage(m_model->icon->scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        else
            preview->setPixmap(QIcon::fromTheme(QStringLiteral("image-x-generic")).pixmap(20, 20));
        remove->setVisible(m_model->icon.has_value());
    });

    auto* form = addForm(outer);
    addText(form, QStringLiteral("name"), tr("Name (optional)"), model.name);

    auto* protocolRow = new QHBoxLayout;
    protocolRow->setSpacing(0);
    auto* protocols = new QButtonGroup(page);
    const std::pair<ConnectionProtocol, QString> kinds[] = {{ConnectionProtocol::ssh, tr("SSH")},
                                                            {ConnectionProtocol::rdp, tr("RDP")},
                                                            {ConnectionProtocol::serial, tr("Serial")}};
    for (const auto& [kind, text] : kinds) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("protocol.") + connectionProtocolValues.rawValue(kind));
        button->setText(text);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        protocols->addButton(button, static_cast<int>(kind));
        protocolRow->addWidget(button);
        const ConnectionProtocol value = kind;
        connect(button, &QToolButton::clicked, this, [this, value] { m_model->setProto(value); });
        onRedraw([this, button, value] { button->setChecked(m_model->proto() == value); });
    }
    protocolRow->addStretch(1);
    form->addRow(tr("Protocol"), protocolRow);

    auto* groupCombo = new QComboBox;
    groupCombo->setObjectName(QStringLiteral("group"));
    form->addRow(tr("Group"), groupCombo);
    connect(groupCombo, &QComboBox::activated, this, [this, groupCombo](int index) {
        m_model->group = groupCombo->itemData(index).toString();
        m_model->notifyChanged();
    });
    onRedraw([this, groupCombo] {
        QList<QPair<QString, QVariant>> options;
        for (const auto& entry : m_model->groupEntries()) {
            const QStringList levels = splitGroupPath(entry.path);
            const QString shown = levels.isEmpty() ? entry.path : levels.last();
            options.append({QString(entry.depth * 3, u' ') + shown, entry.path});
        }
        setOptions(groupCombo, options);
        selectData(groupCombo, m_model->group);
    });

    std::vector<std::pair<TabColor, QString>> colors;
    for (TabColor color : tabColorValues.allCases())
        colors.emplace_back(color, title(color));
    addChoice(form, QStringLiteral("colorLabel"), tr("Color label"), model.colorLabel, colors);

    auto* newGroup = button(tr("New Group…"), QStringLiteral("newGroup"));
    newGroup->setFlat(true);
    form->addRow(QString(), newGroup);
    connect(newGroup, &QPushButton::clicked, this, &ConnectionEditorDialog::openNewGroupAlert);

    auto* server = section(layout, tr("Server"), QStringLiteral("serverSection"));
    auto* serverForm = formIn(server);
    addText(serverForm, QStringLiteral("host"), tr("Host / IP"), model.host);
    addText(serverForm, QStringLiteral("port"), tr("Port"), model.port);
    auto* portError = new QLabel;
    portError->setObjectName(QStringLiteral("portError"));
    showAsError(portError);
    serverForm->addRow(QString(), portError);
    addText(serverForm, QStringLiteral("username"), tr("Username"), model.username);
    onRedraw([this, server, serverForm, portError] {
        server->setVisible(m_model->proto() != ConnectionProtocol::serial);
        const QString message = m_model->portError();
        portError->setText(message);
        serverForm->setRowVisible(portError, !message.isEmpty());
    });

    layout->addStretch(1);
    return page;
}

void ConnectionEditorDialog::openNewGroupAlert()
{
    auto* alert = new QDialog(this);
    alert->setObjectName(QStringLiteral("newGroupAlert"));
    alert->setWindowTitle(tr("New Group"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(alert);
    auto* heading = new QLabel(tr("New Group"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* help = new QLabel(tr("Use / to make a level: PTT/DATA CENTER. For a / "
                               "in the name itself, type it twice: SYS//NET."));
    help->setWordWrap(true);
    layout->addWidget(help);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("groupName"));
    field->setPlaceholderText(tr("Group name"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    auto* add = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    add->setObjectName(QStringLiteral("add"));
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, alert, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    connect(alert, &QDialog::accepted, this, [this, field] { m_model->addNewGroup(field->text()); });
    alert->open();
}

void ConnectionEditorDialog::openIconPanel()
{
    auto* panel = filePanel(this, tr("Choose an image for this connection."), QStringLiteral("iconPanel"),
                            QFileDialog::ExistingFile);
    panel->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.svg *.webp "
                            "*.ico *.icns *.tiff)"));
    panel->setLabelText(QFileDialog::Accept, tr("Use Icon"));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->chooseIcon(path); });
    panel->open();
}

// ------------------------------------------------------------ Credentials

QWidget* ConnectionEditorDialog::buildCredentialsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ConnectionEditorModel& model = *m_model;

    auto* box = section(layout, tr("Authentication"), QStringLiteral("credentialsSection"));
    auto* outer = new QVBoxLayout(box);

    // SSH: the sign-in method.
    auto* methodRow = new QWidget;
    methodRow->setObjectName(QStringLiteral("methodRow"));
    auto* methodLayout = new QHBoxLayout(methodRow);
    methodLayout->setContentsMargins(0, 0, 0, 0);
    methodLayout->setSpacing(0);
    methodLayout->addWidget(new QLabel(tr("Method")));
    methodLayout->addSpacing(12);
    auto* methods = new QButtonGroup(page);
    for (SSHAuthType type : sshAuthTypeValues.allCases()) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("method.") + sshAuthTypeValues.rawValue(type));
        button->setText(title(type));
        button->setCheckable(true);
        methods->addButton(button);
        methodLayout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, type] {
            m_model->authType = type;
            m_model->notifyChanged();
        });
        onRedraw([this, button, type] { button->setChecked(m_model->authType == type); });
    }
    methodLayout->addStretch(1);
    outer->addWidget(methodRow);
    auto* systemKeyCaption = addCaption(outer, tr("Uses this computer's SSH keys in ~/.ssh automatically "
                                                  "(ed25519/ecdsa). No password or key file needed."));

    // RDP: whether the session asks.
    auto* askCredentials = addCheck(outer, QStringLiteral("askCredentials"), tr("Ask for credentials when connecting"),
                                    model.rdp.askCredentials);

    // The password block, shared by SSH and RDP.
    const Block passwordBlock = block(QStringLiteral("passwordBlock"));
    auto* passwordSource = addLink(passwordBlock.form, QStringLiteral("passwordSource"), tr("Password source"),
                                   model.vaultPasswordId, &ConnectionEditorModel::passwordSourceOptions);
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    passwordBlock.form->addRow(tr("Password"), password);
    connect(password, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setPassword(text); });
    auto* saveToVault = addCheck(passwordBlock.layout, QStringLiteral("saveToVault"),
                                 tr("Also save this password to the vault"), model.saveToVault);
    auto* vaultCaption = addCaption(passwordBlock.layout, tr("Password comes from the vault. Change it there once "
                                                             "and every connection using it follows."));
    auto* missingCaption = addCaption(passwordBlock.layout,
                                      tr("The linked vault entry no longer exists. This "
                                         "connection's own password is "
                                         "kept and used until you choose another source."),
                                      true);
    missingCaption->setObjectName(QStringLiteral("missingPasswordEntry"));
    outer->addWidget(passwordBlock.widget);

    // The key block (SSH, private-key sign-in).
    const Block keyBlock = block(QStringLiteral("keyBlock"));
    auto* keySource = addLink(keyBlock.form, QStringLiteral("keySource"), tr("Key source"), model.vaultKeyId,
                              &ConnectionEditorModel::keySourceOptions);
    auto* keyFileRow = new QWidget;
    auto* keyFileLayout = new QHBoxLayout(keyFileRow);
    keyFileLayout->setContentsMargins(0, 0, 0, 0);
    auto* chooseKey = button(tr("Choose Private Key…"), QStringLiteral("chooseKey"));
    auto* keyFileName = new QLabel;
    keyFileName->setObjectName(QStringLiteral("keyFileName"));
    keyFileLayout->addWidget(chooseKey);
    keyFileLayout->addWidget(keyFileName, 1);
    keyBlock.layout->addWidget(keyFileRow);
    auto* keyCaption = addCaption(keyBlock.layout, tr("Passphrase-free OpenSSH ed25519/ecdsa keys are supported."));
    auto* keyError = addCaption(keyBlock.layout, QString(), true);
    keyError->setObjectName(QStringLiteral("keyError"));
    auto* vaultKeyCaption = addCaption(keyBlock.layout, tr("Key comes from the vault (stored in the keyring)."));
    auto* missingKeyCaption = addCaption(keyBlock.layout,
                                         tr("The linked vault entry no longer exists. This "
                                            "connection's own key is "
                                            "kept and used until you choose another source."),
                                         true);
    missingKeyCaption->setObjectName(QStringLiteral("missingKeyEntry"));
    outer->addWidget(keyBlock.widget);
    connect(chooseKey, &QPushButton::clicked, this, &ConnectionEditorDialog::openKeyPanel);

    auto* domainForm = addForm(outer);
    auto* domain = addText(domainForm, QStringLiteral("domain"), tr("Domain (optional)"), model.domain);
    auto* domainCaption = addCaption(outer, tr("Remote desktop uses username, password and an "
                                               "optional Windows domain."));

    auto* unreadable = addCaption(outer,
                                  tr("The keyring could not be read when this "
                                     "editor opened. A secret left empty here "
                                     "stays stored as it is."),
                                  true);
    unreadable->setObjectName(QStringLiteral("unreadableSecrets"));

    auto* security = section(layout, tr("Security"), QStringLiteral("securitySection"));
    auto* securityLayout = new QVBoxLayout(security);
    addCheck(securityLayout, QStringLiteral("restrictedAdmin"), tr("Restricted admin mode"), model.rdp.restrictedAdmin);
    addCaption(securityLayout, tr("Signs in without sending your password to the "
                                  "server. The remote session cannot "
                                  "reach other machines with your credentials. "
                                  "The server must allow it."));

    onRedraw([=, this] {
        const ConnectionEditorModel& m = *m_model;
        const bool isSSH = m.proto() == ConnectionProtocol::ssh;
        const bool isRDP = m.proto() == ConnectionProtocol::rdp;
        box->setTitle(isRDP ? tr("Credentials") : tr("Authentication"));
        security->setVisible(isRDP);
        methodRow->setVisible(isSSH);
        systemKeyCaption->setVisible(isSSH && m.authType == SSHAuthType::systemKey);
        askCredentials->setVisible(isRDP);
        passwordBlock.widget->setVisible((isSSH && m.authType == SSHAuthType::password)
                                         || (isRDP && !m.rdp.askCredentials));
        keyBlock.widget->setVisible(isSSH && m.authType == SSHAuthType::privateKey);
        domainForm->setRowVisible(domain, isRDP);
        domainCaption->setVisible(isRDP);
        unreadable->setVisible(m.unreadableSecrets() != SecretFields());

        // The source lists were redrawn before this.
        const bool passwordDangles = m.passwordLinkDangles();
        passwordBlock.form->setRowVisible(passwordSource, passwordSource->count() > 1);
        const bool typed = !m.vaultPasswordId || passwordDangles;
        passwordBlock.form->setRowVisible(password, typed);
        setTextIfDifferent(password, m.password());
        saveToVault->setVisible(!m.vaultPasswordId);
        vaultCaption->setVisible(!typed);
        missingCaption->setVisible(passwordDangles);

        const bool keyDangles = m.keyLinkDangles();
        keyBlock.form->setRowVisible(keySource, keySource->count() > 1);
        const bool fromFile = !m.vaultKeyId || keyDangles;
        keyFileRow->setVisible(fromFile);
        keyCaption->setVisible(fromFile);
        const QString fileName = m.privateKeyPath ? QFileInfo(*m.privateKeyPath).fileName() : QString();
        keyFileName->setText(keyFileName->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 360));
        keyFileName->setToolTip(m.privateKeyPath.value_or(QString()));
        keyError->setText(m.keyError.value_or(QString()));
        keyError->setVisible(fromFile && m.keyError.has_value());
        vaultKeyCaption->setVisible(!fromFile);
        missingKeyCaption->setVisible(keyDangles);
    });

    layout->addStretch(1);
    return page;
}

void ConnectionEditorDialog::openKeyPanel()
{
    auto* panel = filePanel(this, tr("Choose Private Key"), QStringLiteral("keyPanel"), QFileDialog::ExistingFile);
    panel->setOption(QFileDialog::DontResolveSymlinks, false);
    panel->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    panel->setDirectory(QDir::home().filePath(QStringLiteral(".ssh")));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->importKey(path); });
    panel->open();
}

// ------------------------------------------------------------ RDP display

QWidget* ConnectionEditorDialog::buildDisplayPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;
    auto* box = section(layout, tr("Display"));
    auto* form = formIn(box);
    auto* outer = outerOf(box);
    addChoice(form, QStringLiteral("resolution"), tr("Resolution"), rdp.resolution,
              rdpOptions<RDPResolution>(rdpResolutions));
    addCheck(outer, QStringLiteral("useAllMonitors"), tr("Use all monitors"), rdp.useAllMonitors);
    addCheck(outer, QStringLiteral("startFullScreen"), tr("Start session in full screen"), rdp.startFullScreen);
    addCheck(outer, QStringLiteral("fitToWindow"), tr("Fit session to window"), rdp.fitToWindow);
    auto* depthForm = addForm(outer);
    addChoice(depthForm, QStringLiteral("colorDepth"), tr("Color quality"), rdp.colorDepth,
              rdpOptions<RDPColorDepth>(rdpColorDepths));
    addCheck(outer, QStringLiteral("optimizeForRetina"), tr("Optimize for high-density displays"),
             rdp.optimizeForRetina);
    addCheck(outer, QStringLiteral("dynamicResolution"), tr("Update resolution on resize"), rdp.dynamicResolution);
    layout->addStretch(1);
    return page;
}

QWidget* ConnectionEditorDialog::buildResourcesPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;

    auto* devices = section(layout, tr("Devices & Audio"));
    auto* devicesLayout = new QVBoxLayout(devices);
    addCheck(devicesLayout, QStringLiteral("redirectPrinters"), tr("Redirect printers"), rdp.redirectPrinters);
    addCheck(devicesLayout, QStringLiteral("redirectSmartCards"), tr("Redirect smart cards"), rdp.redirectSmartCards);
    addCheck(devicesLayout, QStringLiteral("redirectMicrophone"), tr("Redirect microphone"), rdp.redirectMicrophone);
    addCheck(devicesLayout, QStringLiteral("redirectCameras"), tr("Redirect cameras"), rdp.redirectCameras);
    auto* devicesForm = addForm(devicesLayout);
    addChoice(devicesForm, QStringLiteral("clipboardMode"), tr("Clipboard"), rdp.clipboardMode,
              rdpOptions<RDPClipboardMode>(rdpClipboardModes));
    addChoice(devicesForm, QStringLiteral("audioMode"), tr("Play sound"), rdp.audioMode,
              rdpOptions<RDPAudioMode>(rdpAudioModes));

    auto* folders = section(layout, tr("Folders"));
    auto* foldersLayout = new QVBoxLayout(folders);
    addCheck(foldersLayout, QStringLiteral("redirectFolders"), tr("Redirect folders"), rdp.redirectFolders);
    auto* folderList = new QWidget;
    folderList->setObjectName(QStringLiteral("folderList"));
    m_folderRows = new QVBoxLayout(folderList);
    m_folderRows->setContentsMargins(0, 0, 0, 0);
    foldersLayout->addWidget(folderList);
    auto* addFolder = button(tr("Add Folder…"), QStringLiteral("addFolder"));
    addFolder->setFlat(true);
    foldersLayout->addWidget(addFolder, 0, Qt::AlignLeft);
    connect(addFolder, &QPushButton::clicked, this, &ConnectionEditorDialog::openFolderPanel);
    onRedraw([this, folderList, addFolder] {
        folderList->setVisible(m_model->rdp.redirectFolders);
        addFolder->setVisible(m_model->rdp.redirectFolders);
    });

    auto* keyboard = section(layout, tr("Keyboard"));
    auto* keyboardLayout = new QVBoxLayout(keyboard);
    auto* keyboardForm = addForm(keyboardLayout);
    addChoice(keyboardForm, QStringLiteral("keyboardLayout"), tr("Keyboard layout"), rdp.keyboardLayout,
              rdpOptions<RDPKeyboardLayout>(rdpKeyboardLayouts));
    addCaption(keyboardLayout, tr("Sets the remote session's input language. It takes effect at "
                                  "sign-in only — if you reconnect to a "
                                  "session that is still open, the previous layout stays. It "
                                  "does not change the characters you type: "
                                  "those are sent as text, exactly as typed on this computer."));
    addCheck(keyboardLayout, QStringLiteral("sendNumLockOnConnect"), tr("Send Num Lock when connecting"),
             rdp.sendNumLockOnConnect);
    addCaption(keyboardLayout, tr("Many laptop keyboards have no Num Lock key. If the numeric "
                                  "keypad types arrows "
                                  "instead of digits on the remote side, turn this on."));
    layout->addStretch(1);
    return page;
}

void ConnectionEditorDialog::rebuildFolderRows()
{
    QList<QUuid> ids;
    for (const RDPFolder& folder : m_model->rdp.folders)
        ids.append(folder.id);
    if (ids != m_folderRowIds) {
        while (QLayoutItem* item = m_folderRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_folderRowIds = ids;
        for (int i = 0; i < ids.size(); ++i) {
            const RDPFolder& folder = m_model->rdp.folders.at(i);
            const QUuid id = folder.id;
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("folder.%1").arg(i));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            auto* text = new QVBoxLayout;
            text->setSpacing(2);
            auto* name = new QLabel(folder.name);
            name->setObjectName(QStringLiteral("name"));
            auto* path = new QLabel;
            path->setObjectName(QStringLiteral("path"));
            path->setText(path->fontMetrics().elidedText(folder.path, Qt::ElideMiddle, 520));
            path->setToolTip(folder.path);
            text->addWidget(name);
            text->addWidget(path);
            rowLayout->addLayout(text);
            rowLayout->addStretch(1);
            auto* readOnly = new QCheckBox;
            readOnly->setObjectName(QStringLiteral("readOnly"));
            readOnly->setToolTip(tr("Read-only"));
            readOnly->setAccessibleName(tr("Read-only"));
            readOnly->setChecked(folder.readOnly);
            rowLayout->addWidget(readOnly);
            auto* remove = removeRowButton();
            rowLayout->addWidget(remove);
            m_folderRows->addWidget(row);
            connect(readOnly, &QCheckBox::toggled, this, [this, id](bool on) {
                for (RDPFolder& f : m_model->rdp.folders)
                    if (f.id == id) f.readOnly = on;
                m_model->notifyChanged();
            });
            // Queued: the button must not be deleted inside its own click.
            connect(
                remove, &QToolButton::clicked, this, [this, id] { m_model->removeFolder(id); }, Qt::QueuedConnection);
        }
    }
}

void ConnectionEditorDialog::openFolderPanel()
{
    auto* panel =
        filePanel(this, tr("Choose a folder to share"), QStringLiteral("folderPanel"), QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->addFolder(path); });
    panel->open();
}

// ------------------------------------------------- RDP programs, gateway,
// advanced

QWidget* ConnectionEditorDialog::buildProgramsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;
    auto* box = section(layout, tr("Programs"));
    auto* outer = new QVBoxLayout(box);

    addCheck(outer, QStringLiteral("startProgram"), tr("Start this program on connection"), rdp.startProgram);
    const Block programBlock = block();
    addText(programBlock.form, QStringLiteral("programPath"), tr("Program path and filename"), rdp.programPath,
            QStringLiteral("C:\\Windows\\System32\\cmd.exe"));
    addText(programBlock.form, QStringLiteral("programWorkingDir"), tr("Start in the following folder"),
            rdp.programWorkingDir, QStringLiteral("C:\\Users\\Public"));
    addCaption(programBlock.layout, tr("The remote session runs this program instead "
                                 "of the Windows desktop. Signing out of "
                                 "the program ends the session."));
    addCaption(programBlock.layout, tr("Windows applies this only on a fresh sign-in, "
                                 "and only on servers with the Remote "
                                 "Desktop Session Host role. A server in "
                                 "administration mode ignores it and opens the "
                                 "desktop instead."));
    outer->addWidget(programBlock.widget);

    addCheck(outer, QStringLiteral("runAfterLogin"), tr("Execute the following program after logging in"),
             rdp.runAfterLogin);
    const Block afterBlock = block();
    addText(afterBlock.form, QStringLiteral("afterLoginCommand"), tr("Command"), rdp.afterLoginCommand,
            QStringLiteral("cmd.exe"));
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel(tr("After login delay")));
    auto* delay = new QSpinBox;
    delay->setObjectName(QStringLiteral("afterLoginDelay"));
    delay->setRange(0, static_cast<int>(ConnectionEditorModel::maximumAfterLoginDelayMs));
    delay->setGroupSeparatorShown(true);
    delay->setButtonSymbols(QAbstractSpinBox::NoButtons);
    delay->setMinimumWidth(90);
    delayRow->addWidget(delay);
    delayRow->addWidget(new QLabel(tr("ms")));
    delayRow->addStretch(1);
    afterBlock.layout->addLayout(delayRow);
    addCaption(afterBlock.layout, tr("The desktop opens normally and the command is "
                               "typed into the remote Run dialog after "
                               "the delay. Increase the delay on slow logons."));
    outer->addWidget(afterBlock.widget);
    connect(delay, &QSpinBox::valueChanged, this, [this](int value) {
        m_model->rdp.afterLoginDelayMs = value;
        m_model->notifyChanged();
    });
    onRedraw([this, programBlock, afterBlock, delay] {
        programBlock.widget->setVisible(m_model->rdp.startProgram);
        afterBlock.widget->setVisible(m_model->rdp.runAfterLogin);
        const QSignalBlocker block(delay);
        delay->setValue(static_cast<int>(
            std::clamp<qint64>(m_model->rdp.afterLoginDelayMs, 0, ConnectionEditorModel::maximumAfterLoginDelayMs)));
    });
    layout->addStretch(1);
    return page;
}

QWidget* ConnectionEditorDialog::buildGatewayPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;

    auto* gateway = section(layout, tr("Gateway"));
    auto* gatewayForm = formIn(gateway);
    addText(gatewayForm, QStringLiteral("gateway"), tr("Gateway host (optional)"), rdp.gateway);
    addCheck(outerOf(gateway), QStringLiteral("gatewayBypassLocal"), tr("Bypass gateway for local addresses"),
             rdp.gatewayBypassLocal);

    auto* credentials = section(layout, tr("Gateway credentials"));
    auto* credentialsLayout = new QVBoxLayout(credentials);
    addCheck(credentialsLayout, QStringLiteral("gatewayUseSameCredentials"), tr("Use the connection's credentials"),
             rdp.gatewayUseSameCredentials);
    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    addText(form, QStringLiteral("gatewayUsername"), tr("Gateway username"), rdp.gatewayUsername);
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("gatewayPassword"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Gateway password"), password);
    connect(password, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setGatewayPassword(text); });
    addText(form, QStringLiteral("gatewayDomain"), tr("Gateway domain (optional)"), rdp.gatewayDomain);
    credentialsLayout->addWidget(fields);
    onRedraw([this, fields, password] {
        fields->setVisible(!m_model->rdp.gatewayUseSameCredentials);
        setTextIfDifferent(password, m_model->gatewayPassword());
    });
    layout->addStretch(1);
    return page;
}

QWidget* ConnectionEditorDialog::buildAdvancedPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;

    auto* session = section(layout, tr("Session"));
    auto* sessionLayout = new QVBoxLayout(session);
    addCheck(sessionLayout, QStringLiteral("reconnectIfDropped"), tr("Reconnect if the connection is dropped"),
             rdp.reconnectIfDropped);
    addCheck(sessionLayout, QStringLiteral("adminSession"), tr("Connect to an admin session"), rdp.adminSession);
    addCheck(sessionLayout, QStringLiteral("swapMouseButtons"), tr("Swap mouse buttons"), rdp.swapMouseButtons);

    auto* performance = section(layout, tr("Performance"));
    addChoice(formIn(performance), QStringLiteral("networkProfile"), tr("Connection speed"), rdp.networkProfile,
              rdpOptions<RDPNetworkProfile>(rdpNetworkProfiles));

    auto* broker = section(layout, tr("Farm / broker"));
    addText(formIn(broker), QStringLiteral("loadBalanceInfo"), tr("Load balance information"), rdp.loadBalanceInfo,
            QStringLiteral("tsv://MS Terminal Services Plugin.1.Collection"));
    addCaption(outerOf(broker), tr("Only needed behind an RD Connection Broker "
                                   "that hands out a routing token."));
    layout->addStretch(1);
    return page;
}

// ------------------------------------------------------- On connect, network

QWidget* ConnectionEditorDialog::buildOnConnectPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ConnectionEditorModel& model = *m_model;

    auto* onConnect = section(layout, tr("On connect"));
    auto* form = formIn(onConnect);
    auto* outer = outerOf(onConnect);
    addText(form, QStringLiteral("preCommand"), tr("Command"), model.preCommand, QStringLiteral("sudo su"));
    addCaption(outer, tr("Optional — sent to the shell once connected, e.g. sudo "
                         "su, cd /var/www, tmux a."));
    auto* answerForm = addForm(outer);
    auto* answer = new QComboBox;
    answer->setObjectName(QStringLiteral("onConnectAnswer"));
    answerForm->addRow(tr("If asked for a password, type"), answer);
    auto* answerCaption = addCaption(outer, tr("Typed once if a password prompt appears right "
                                               "after the command (e.g. "
                                               "sudo su). It never enters the command history."));
    // Option data: "" nothing, "connection" the connection's password, else a
    // vault entry's id.
    connect(answer, &QComboBox::activated, this, [this, answer](int index) {
        const QString data = answer->itemData(index).toString();
        if (data.isEmpty())
            m_model->onConnectAnswer.reset();
        else if (data == QLatin1String("connection"))
            m_model->onConnectAnswer = OnConnectAnswer::connectionPassword();
        else
            m_model->onConnectAnswer = OnConnectAnswer::vault(QUuid::fromString(data));
        m_model->notifyChanged();
    });
    onRedraw([this, answer, answerForm, answerCaption] {
        const ConnectionEditorModel& m = *m_model;
        const bool shown = !trimmedSpacesAndTabs(m.preCommand).isEmpty();
        answerForm->setRowVisible(answer, shown);
        QList<QPair<QString, QVariant>> options{{tr("Nothing (don't answer)"), QString()},
                                                {tr("This connection's password"), QStringLiteral("connection")}};
        bool listed = !m.onConnectAnswer || m.onConnectAnswer->isConnectionPassword();
        for (const VaultItem& item : m.vaultPasswordItems()) {
            options.append({item.name, item.id.toString(QUuid::WithoutBraces)});
            if (m.onConnectAnswer && m.onConnectAnswer->vaultItem() == item.id) listed = true;
        }
        if (!listed) options.append({tr("(missing)"), m.onConnectAnswer->vaultItem()->toString(QUuid::WithoutBraces)});
        setOptions(answer, options);
        QString current;
        if (m.onConnectAnswer)
            current = m.onConnectAnswer->isConnectionPassword()
                          ? QStringLiteral("connection")
                          : m.onConnectAnswer->vaultItem()->toString(QUuid::WithoutBraces);
        selectData(answer, current);
        answerCaption->setVisible(shown && m.onConnectAnswer.has_value());
    });

    auto* twoFactor = section(layout, tr("Two-factor / OTP"));
    auto* twoFactorLayout = new QVBoxLayout(twoFactor);
    addCheck(twoFactorLayout, QStringLiteral("askPassword"), tr("Ask for password each time (2FA / one-time code)"),
             model.askPassword);
    addCaption(twoFactorLayout, tr("For servers that need a fresh code at login. You'll type your "
                                   "password (with the OTP appended if "
                                   "required) each time; it isn't saved. Note: multi-step "
                                   "keyboard-interactive prompts aren't "
                                   "supported yet."));
    layout->addStretch(1);
    return page;
}

QWidget* ConnectionEditorDialog::buildNetworkPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* jump = section(layout, tr("Jump host (ProxyJump / bastion)"));
    auto* jumpForm = formIn(jump);
    addLink(jumpForm, QStringLiteral("jumpHost"), tr("Connect through"), m_model->jumpConnectionId,
            &ConnectionEditorModel::jumpHostOptions);
    addCaption(outerOf(jump), tr("Reach this server through another saved SSH "
                                 "connection — for hosts that are only "
                                 "accessible from a bastion."));

    auto* tunnels = section(layout, tr("Port forwarding (tunnels)"));
    auto* tunnelsLayout = new QVBoxLayout(tunnels);
    auto* rows = new QWidget;
    m_tunnelRows = new QVBoxLayout(rows);
    m_tunnelRows->setContentsMargins(0, 0, 0, 0);
    tunnelsLayout->addWidget(rows);
    auto* add = button(tr("Add tunnel"), QStringLiteral("addTunnel"));
    add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    tunnelsLayout->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, [this] { m_model->addTunnel(); });
    addCaption(tunnelsLayout, tr("Forwards localhost:<local> on this computer "
                                 "through this server to <host>:<port>. "
                                 "Active while connected."));
    layout->addStretch(1);
    return page;
}

void ConnectionEditorDialog::rebuildTunnelRows()
{
    using TunnelPort = ConnectionEditorModel::TunnelPort;
    QList<QUuid> ids;
    for (const TunnelSpec& tunnel : m_model->tunnels)
        ids.append(tunnel.id);
    // The rows are made again only when rows come or go; their contents are
    // redrawn from the model every time, like every other field.
    if (ids != m_tunnelRowIds) {
        while (QLayoutItem* item = m_tunnelRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_tunnelRowIds = ids;
        for (int i = 0; i < ids.size(); ++i) {
            const QUuid id = ids.at(i);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("tunnel.%1").arg(i));
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            line->addWidget(new QLabel(tr("local")));
            auto* local = new QLineEdit;
            local->setObjectName(QStringLiteral("localPort"));
            local->setPlaceholderText(QStringLiteral("8080"));
            local->setFixedWidth(62);
            line->addWidget(local);
            line->addWidget(new QLabel(QStringLiteral("→")));
            auto* host = new QLineEdit;
            host->setObjectName(QStringLiteral("remoteHost"));
            host->setPlaceholderText(tr("remote host"));
            host->setMinimumWidth(90);
            line->addWidget(host, 1);
            line->addWidget(new QLabel(QStringLiteral(":")));
            auto* remote = new QLineEdit;
            remote->setObjectName(QStringLiteral("remotePort"));
            remote->setPlaceholderText(QStringLiteral("80"));
            remote->setFixedWidth(56);
            line->addWidget(remote);
            auto* remove = removeRowButton();
            line->addWidget(remove);
            rowLayout->addLayout(line);
            auto* error = new QLabel(ConnectionEditorModel::portRangeMessage());
            error->setObjectName(QStringLiteral("tunnelPortError"));
            showAsError(error);
            rowLayout->addWidget(error);
            m_tunnelRows->addWidget(row);

            for (const auto& [edit, which] :
                 {std::pair{local, TunnelPort::local}, std::pair{remote, TunnelPort::remote}}) {
                const TunnelPort port = which;
                QLineEdit* field = edit;
                connect(field, &QLineEdit::textEdited, this,
                        [this, id, port](const QString& text) { m_model->setTunnelPortText(id, port, text); });
            }
            connect(host, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                for (TunnelSpec& t : m_model->tunnels)
                    if (t.id == id) t.remoteHost = text;
                m_model->notifyChanged();
            });
            connect(
                remove, &QToolButton::clicked, this, [this, id] { m_model->removeTunnel(id); }, Qt::QueuedConnection);
        }
    }
    const ConnectionEditorModel& model = *m_model;
    for (int i = 0; i < m_tunnelRows->count(); ++i) {
        QWidget* row = m_tunnelRows->itemAt(i)->widget();
        if (!row || i >= model.tunnels.size()) continue;
        const TunnelSpec& tunnel = model.tunnels.at(i);
        auto* local = row->findChild<QLineEdit*>(QStringLiteral("localPort"));
        auto* remote = row->findChild<QLineEdit*>(QStringLiteral("remotePort"));
        setTextIfDifferent(local, model.tunnelPortText(tunnel.id, TunnelPort::local));
        setTextIfDifferent(row->findChild<QLineEdit*>(QStringLiteral("remoteHost")), tunnel.remoteHost);
        setTextIfDifferent(remote, model.tunnelPortText(tunnel.id, TunnelPort::remote));
        row->findChild<QLabel*>(QStringLiteral("tunnelPortError"))
            ->setVisible(model.tunnelPortInvalid(tunnel.id, TunnelPort::local)
                         || model.tunnelPortInvalid(tunnel.id, TunnelPort::remote));
    }
}

// ------------------------------------------------------------- Serial port

QWidget* ConnectionEditorDialog::buildPortPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    SerialSettings& serial = m_model->serial;
    auto* box = section(layout, tr("Serial port"));
    auto* form = formIn(box);
    auto* outer = outerOf(box);

    auto* device = new QComboBox;
    device->setObjectName(QStringLiteral("serialDevice"));
    form->addRow(tr("Device"), device);
    connect(device, &QComboBox::activated, this, [this, device](int index) {
        m_model->serial.device = device->itemData(index).toString();
        m_model->notifyChanged();
    });
    auto* noDevices = addCaption(outer, tr("No serial adapters found. Plug in the USB console "
                                           "cable — the list updates by itself."));
    noDevices->setObjectName(QStringLiteral("noSerialDevices"));

    auto* typeForm = addForm(outer);
    auto* deviceType = new QComboBox;
    deviceType->setObjectName(QStringLiteral("deviceType"));
    const std::pair<SerialPreset, const char*> presets[] = {
        {SerialPreset::cisco, "Cisco IOS / Catalyst — 9600 8N1"},
        {SerialPreset::fortinet, "Fortinet FortiGate — 9600 8N1"},
        {SerialPreset::sophos, "Sophos XG / XGS — 38400 8N1"},
        {SerialPreset::mikrotik, "MikroTik RouterBOARD — 115200 8N1"},
        {SerialPreset::aruba, "HPE Aruba AOS-CX — 115200 8N1"},
        {SerialPreset::ubiquiti, "Ubiquiti EdgeRouter — 115200 8N1"},
        {SerialPreset::custom, "Custom"},
    };
    for (const auto& [preset, text] : presets)
        deviceType->addItem(tr(text), static_cast<int>(preset));
    typeForm->addRow(tr("Device type"), deviceType);
    connect(deviceType, &QComboBox::activated, this, [this, deviceType](int index) {
        m_model->serial.applyPreset(static_cast<SerialPreset>(deviceType->itemData(index).toInt()));
        m_model->notifyChanged();
    });

    std::vector<std::pair<qint64, QString>> speeds;
    for (qint64 speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400})
        speeds.emplace_back(speed, tr("%1 baud").arg(speed));
    addChoice(typeForm, QStringLiteral("baudRate"), tr("Speed"), serial.baudRate, speeds);
    addChoice(typeForm, QStringLiteral("dataBits"), tr("Data bits"), serial.dataBits,
              std::vector<std::pair<qint64, QString>>{{8, QStringLiteral("8")}, {7, QStringLiteral("7")}});
    addChoice(typeForm, QStringLiteral("parity"), tr("Parity"), serial.parity,
              std::vector<std::pair<SerialParity, QString>>{
                  {SerialParity::none, tr("None")}, {SerialParity::even, tr("Even")}, {SerialParity::odd, tr("Odd")}});
    addChoice(typeForm, QStringLiteral("stopBits"), tr("Stop bits"), serial.stopBits,
              std::vector<std::pair<qint64, QString>>{{1, QStringLiteral("1")}, {2, QStringLiteral("2")}});
    addChoice(
        typeForm, QStringLiteral("flowControl"), tr("Flow control"), serial.flowControl,
        std::vector<std::pair<SerialFlowControl, QString>>{{SerialFlowControl::none, tr("None")},
                                                           {SerialFlowControl::hardware, tr("Hardware (RTS/CTS)")},
                                                           {SerialFlowControl::software, tr("Software (XON/XOFF)")}});
    addCaption(outer, tr("Most switches, routers and firewalls use 9600 8N1 with "
                         "no flow control."));

    onRedraw([this, device, noDevices, deviceType] {
        const ConnectionEditorModel& m = *m_model;
        QList<QPair<QString, QVariant>> options;
        if (m.serial.device.isEmpty()) options.append({tr("Select a device…"), QString()});
        for (const QString& path : m.serialDevices)
            options.append({QFileInfo(path).fileName(), path});
        if (!m.serial.device.isEmpty() && !m.serialDevices.contains(m.serial.device))
            options.append({QFileInfo(m.serial.device).fileName() + tr(" (not connected)"), m.serial.device});
        setOptions(device, options);
        selectData(device, m.serial.device);
        noDevices->setVisible(m.serialDevices.isEmpty());
        selectData(deviceType, static_cast<int>(m.serial.matchingPreset()));
    });
    layout->addStretch(1);
    return page;
}

} // namespace vorel
