/*
 * Builds the controls for a connection's icon, name, protocol, group, color and server address,
 * and opens the two dialogs that go with them. User actions write to the ConnectionEditorModel,
 * and callbacks registered with onRedraw copy its state back into the widgets. The dialogs follow
 * the same path: they open without blocking and pass their result to the model through a signal.
 * Widgets are therefore not a second source of truth; a new control needs both a write to the
 * model and a way to be redrawn from it.
 */
#include "Editor/Pages/EditorGeneralPage.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/RDPChoices.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
#include "SessionArea/SymbolImages.h"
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

EditorGeneralPage::EditorGeneralPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);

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
    connect(choose, &QPushButton::clicked, this, &EditorGeneralPage::openIconPanel);
    connect(remove, &QPushButton::clicked, this, [this] { m_model->removeIcon(); });
    // The custom icon is scaled to fill the 32 by 32 preview whatever its proportions, so a 64 by
    // 32 image is squeezed to half its width. Without one, a stock symbol in the label's palette
    // stands in, and the remove button is hidden because there is nothing to remove.
    onRedraw([this, preview, remove] {
        if (m_model->icon)
            preview->setPixmap(
                QPixmap::fromImage(m_model->icon->scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        else
            preview->setPixmap(SymbolImages::icon(QStringLiteral("photo"), preview->palette()).pixmap(20, 20));
        remove->setVisible(m_model->icon.has_value());
    });

    auto* form = addForm(outer);
    addText(form, QStringLiteral("name"), tr("Name (optional)"), model.name);

    auto* protocolRow = new QHBoxLayout;
    protocolRow->setSpacing(0);
    // The button group is exclusive by default, so checking one protocol unchecks the others.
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
        // A plain copy for the lambdas to capture: structured bindings can't be captured before
        // C++20, and a reference to kind would dangle once the constructor returns.
        const ConnectionProtocol value = kind;
        connect(button, &QToolButton::clicked, this, [this, value] { m_model->setProto(value); });
        // The checked state is taken from the model, so the buttons also follow a protocol change
        // that didn't start with a click here. setChecked doesn't emit clicked, so setProto isn't
        // called again.
        onRedraw([this, button, value] { button->setChecked(m_model->proto() == value); });
    }
    protocolRow->addStretch(1);
    form->addRow(tr("Protocol"), protocolRow);

    auto* groupCombo = new QComboBox;
    groupCombo->setObjectName(QStringLiteral("group"));
    form->addRow(tr("Group"), groupCombo);
    // activated fires only when the user picks an entry, so refilling the list or selecting an
    // entry during a redraw doesn't write to the model. The group is assigned directly, hence the
    // explicit notifyChanged.
    connect(groupCombo, &QComboBox::activated, this, [this, groupCombo](int index) {
        m_model->group = groupCombo->itemData(index).toString();
        m_model->notifyChanged();
    });
    // The tree of groups is shown as a flat list: each entry displays its last level, indented by
    // three spaces per depth, so depth 2 gives six spaces. The full path is kept as item data,
    // since two groups in different branches can share the same last level.
    onRedraw([this, groupCombo] {
        QList<QPair<QString, QVariant>> options;
        for (const auto& entry : m_model->groupEntries()) {
            const QStringList levels = splitGroupPath(entry.path);
            // A path that splits into no levels is shown as it is, because last() must not be
            // called on an empty list.
            const QString shown = levels.isEmpty() ? entry.path : levels.last();
            options.append({QString(entry.depth * 3, u' ') + shown, entry.path});
        }
        // The options must be in place before the selection, which looks for the model's group
        // among their data.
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
    connect(newGroup, &QPushButton::clicked, this, &EditorGeneralPage::openNewGroupAlert);

    auto* server = section(layout, tr("Server"), QStringLiteral("serverSection"));
    auto* serverForm = formIn(server);
    addText(serverForm, QStringLiteral("host"), tr("Host / IP"), model.host);
    addText(serverForm, QStringLiteral("port"), tr("Port"), model.port);
    auto* portError = new QLabel;
    portError->setObjectName(QStringLiteral("portError"));
    showAsError(portError);
    serverForm->addRow(QString(), portError);
    addText(serverForm, QStringLiteral("username"), tr("Username"), model.username);
    // A serial connection has no use for this section, so it is hidden as a whole. The error row
    // is shown only when the model returns a message, which keeps an empty row from leaving a gap
    // in the form.
    onRedraw([this, server, serverForm, portError] {
        server->setVisible(m_model->proto() != ConnectionProtocol::serial);
        const QString message = m_model->portError();
        portError->setText(message);
        serverForm->setRowVisible(portError, !message.isEmpty());
    });

    layout->addStretch(1);
}

void EditorGeneralPage::openNewGroupAlert()
{
    auto* alert = new QDialog(this);
    alert->setObjectName(QStringLiteral("newGroupAlert"));
    alert->setWindowTitle(tr("New Group"));
    alert->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so each call can build a new one without old ones
    // piling up under the page.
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
    // Only accepting adds a group; cancelling leaves the model alone. Reading field here is fine
    // because the deletion on close is deferred until control returns to the event loop. The text
    // is passed on as typed, slashes included.
    connect(alert, &QDialog::accepted, this, [this, field] { m_model->addNewGroup(field->text()); });
    // open() returns at once, so the outcome is available only through the signals connected
    // above.
    alert->open();
}

void EditorGeneralPage::openIconPanel()
{
    auto* panel = filePanel(this, tr("Choose an image for this connection."), QStringLiteral("iconPanel"),
                            QFileDialog::ExistingFile);
    panel->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.svg *.webp "
                            "*.ico *.icns *.tiff)"));
    panel->setLabelText(QFileDialog::Accept, tr("Use Icon"));
    // fileSelected is emitted only when the user accepts a file, so cancelling the panel keeps the
    // current icon.
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->chooseIcon(path); });
    panel->open();
}

} // namespace vorel
