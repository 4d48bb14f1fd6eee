/*
 * Builds the controls for a command to send after login, the answer to a password prompt that may
 * follow it, and the option to ask for the password each time. The answer list is the involved
 * part: it mixes two fixed choices with the vault's password items. One handler turns the chosen
 * item's data into an OnConnectAnswer, and the redraw callback does the reverse, so both must use
 * the same encoding.
 */
#include "Editor/Pages/EditorOnConnectPage.h"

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

EditorOnConnectPage::EditorOnConnectPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);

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
        // The word "connection" can't clash with a vault entry, whose data is a UUID in text form.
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
        // A command of only spaces and tabs counts as empty and hides the answer row. Hiding
        // doesn't clear the stored answer, so it is there again when a command is typed.
        const bool shown = !trimmedSpacesAndTabs(m.preCommand).isEmpty();
        answerForm->setRowVisible(answer, shown);
        QList<QPair<QString, QVariant>> options{{tr("Nothing (don't answer)"), QString()},
                                                {tr("This connection's password"), QStringLiteral("connection")}};
        // Tracks whether the stored answer has an entry in the list. The two fixed choices always
        // do; a vault answer must be found in the loop below.
        bool listed = !m.onConnectAnswer || m.onConnectAnswer->isConnectionPassword();
        for (const VaultItem& item : m.vaultPasswordItems()) {
            options.append({item.name, item.id.toString(QUuid::WithoutBraces)});
            if (m.onConnectAnswer && m.onConnectAnswer->vaultItem() == item.id) listed = true;
        }
        // An answer whose vault entry isn't among the items gets an entry of its own. Otherwise
        // the list couldn't show what is stored, and the choice would seem to be something else.
        // listed is still false only for a set answer that isn't the connection's password, which
        // is why vaultItem() can be dereferenced.
        if (!listed) options.append({tr("(missing)"), m.onConnectAnswer->vaultItem()->toString(QUuid::WithoutBraces)});
        setOptions(answer, options);
        // Stays empty when no answer is set, which matches the data of the first option. Vault ids
        // are written without braces, just as in the options, or the lookup would find no match.
        QString current;
        if (m.onConnectAnswer)
            current = m.onConnectAnswer->isConnectionPassword()
                          ? QStringLiteral("connection")
                          : m.onConnectAnswer->vaultItem()->toString(QUuid::WithoutBraces);
        selectData(answer, current);
        // The caption explains how the answer is typed, so it needs both a visible row and a
        // chosen answer.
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
}

} // namespace vorel
