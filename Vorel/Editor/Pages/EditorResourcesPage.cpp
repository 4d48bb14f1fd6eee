/*
 * Builds the page that chooses which local devices, sounds, folders and keyboard settings a remote
 * desktop session gets. Most controls are made by shared helpers that are handed the model's RDP
 * settings. The shared folders are different: their rows are created by rebuildFolderRows from the
 * model's folder list, and the buttons do not touch the rows but ask the model to add or remove a
 * folder. Rows refer to their folder by id, so they do not depend on its position in the list.
 */
#include "Editor/Pages/EditorResourcesPage.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/RDPChoices.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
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

EditorResourcesPage::EditorResourcesPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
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
    // The layout belongs to folderList; the member pointer lets rebuildFolderRows fill it later.
    // It starts out empty.
    m_folderRows = new QVBoxLayout(folderList);
    m_folderRows->setContentsMargins(0, 0, 0, 0);
    foldersLayout->addWidget(folderList);
    auto* addFolder = button(tr("Add Folder…"), QStringLiteral("addFolder"));
    addFolder->setFlat(true);
    foldersLayout->addWidget(addFolder, 0, Qt::AlignLeft);
    connect(addFolder, &QPushButton::clicked, this, &EditorResourcesPage::openFolderPanel);
    // Turning redirection off only hides the rows and the button. The folders stay in the model
    // and reappear when it is turned on again.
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
}

// Brings the rows in line with the model's folders. The ids and their order decide whether
// anything is done: a new, removed or moved folder rebuilds all the rows, while a change of the
// read-only flag alone leaves them standing. The checkbox being clicked is therefore not destroyed
// by the change it makes.
void EditorResourcesPage::rebuildFolderRows()
{
    QList<QUuid> ids;
    for (const RDPFolder& folder : m_model->rdp.folders)
        ids.append(folder.id);
    if (ids != m_folderRowIds) {
        // takeAt hands over the layout item but leaves its widget a child of folderList, so both
        // have to be deleted. The widget goes first because it is reached through the item.
        while (QLayoutItem* item = m_folderRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_folderRowIds = ids;
        // Row names count from 0 in list order ("folder.0", "folder.1"). Since a removal rebuilds
        // every row, the numbers never have gaps.
        for (int i = 0; i < ids.size(); ++i) {
            const RDPFolder& folder = m_model->rdp.folders.at(i);
            // The slots below outlive this loop, and the folder reference may not survive a change
            // to the list, so they capture a copy of the id.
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
            // A path wider than 520 pixels loses its middle, which keeps both its start and the
            // folder's own name readable. The tooltip has the whole path.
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
            // Set before the signal is connected, so building a row does not report a change.
            readOnly->setChecked(folder.readOnly);
            rowLayout->addWidget(readOnly);
            auto* remove = removeRowButton();
            rowLayout->addWidget(remove);
            m_folderRows->addWidget(row);
            // The folder is looked up again by id at each click, because its index may have
            // changed since the row was built.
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

// Shows the folder chooser without waiting for it: open returns at once and the chosen path
// arrives later through fileSelected. Cancelling emits no such signal, so the model stays as it
// was.
void EditorResourcesPage::openFolderPanel()
{
    auto* panel =
        filePanel(this, tr("Choose a folder to share"), QStringLiteral("folderPanel"), QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->addFolder(path); });
    panel->open();
}

} // namespace vorel
