/*
 * Builds the page for the two ways of starting a program in a remote desktop session: in place of
 * the desktop, or as a command typed after login. Each way has a checkbox and a block of fields
 * below it. The checkbox and field helpers are handed the model's RDP settings, while the delay
 * box is connected by hand. The function given to onRedraw shows or hides the blocks and brings
 * the delay up to date from the model.
 */
#include "Editor/Pages/EditorProgramsPage.h"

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

EditorProgramsPage::EditorProgramsPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);
    RDPSettings& rdp = m_model->rdp;
    auto* box = section(layout, tr("Programs"));
    auto* outer = new QVBoxLayout(box);

    addCheck(outer, QStringLiteral("startProgram"), tr("Start this program on connection"), rdp.startProgram);
    // These fields sit in a widget of their own so that a redraw can hide them together. Hiding
    // does not touch the stored path and folder, which are there again when the box is ticked once
    // more.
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
    // QSpinBox works in int, while the model's limit is wider, hence the cast. The redraw clamps
    // to the same limits.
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
    // valueChanged also fires for setValue calls made in code, not just for typing, which is why
    // the redraw blocks this signal.
    connect(delay, &QSpinBox::valueChanged, this, [this](int value) {
        m_model->rdp.afterLoginDelayMs = value;
        m_model->notifyChanged();
    });
    onRedraw([this, programBlock, afterBlock, delay] {
        programBlock.widget->setVisible(m_model->rdp.startProgram);
        afterBlock.widget->setVisible(m_model->rdp.runAfterLogin);
        // Without the blocker, setValue would run the slot above, which would write to the model
        // and report a change in the middle of a redraw.
        const QSignalBlocker block(delay);
        // Clamping comes before the cast, so a huge stored number cannot wrap around in int. A
        // stored -5 shows as 0, but the model keeps -5 until the user edits the field.
        delay->setValue(static_cast<int>(
            std::clamp<qint64>(m_model->rdp.afterLoginDelayMs, 0, ConnectionEditorModel::maximumAfterLoginDelayMs)));
    });
    layout->addStretch(1);
}

} // namespace vorel
