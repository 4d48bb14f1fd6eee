/*
 * Builds the RDP gateway controls in two sections, one for the host and one for its credentials.
 * Most controls are tied to fields of the model's RDPSettings, but the password passes through the
 * model's own setter and getter. A redraw callback then sets the visibility of the credential
 * fields and the state of the password box from the model.
 */
#include "Editor/Pages/EditorGatewayPage.h"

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

EditorGatewayPage::EditorGatewayPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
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
    // The three credential rows share one container, so a single setVisible call hides or shows
    // them together.
    auto* fields = new QWidget;
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    addText(form, QStringLiteral("gatewayUsername"), tr("Gateway username"), rdp.gatewayUsername);
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("gatewayPassword"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Gateway password"), password);
    // textEdited fires for the user's typing but not for setText, so the redraw below doesn't come
    // back here as an edit.
    connect(password, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setGatewayPassword(text); });
    addText(form, QStringLiteral("gatewayDomain"), tr("Gateway domain (optional)"), rdp.gatewayDomain);
    credentialsLayout->addWidget(fields);
    onRedraw([this, fields, password] {
        fields->setVisible(!m_model->rdp.gatewayUseSameCredentials);
        setTextIfDifferent(password, m_model->gatewayPassword());
        // While secrets load, the box is disabled and the placeholder says why, so nothing can be
        // typed over a value still to arrive.
        password->setEnabled(!m_model->secretsLoading());
        password->setPlaceholderText(m_model->secretsLoading() ? tr("Reading the keyring…") : QString());
    });
    layout->addStretch(1);
}

} // namespace vorel
