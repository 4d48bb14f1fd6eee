/*
 * Builds the sign-in controls for both SSH and remote desktop once, then shows only those that fit
 * the current state. Simple fields and vault links are bound by the EditorPage builders, while the
 * password and the key file go through the model's setPassword() and importKey(). One large redraw
 * callback, registered after the others, decides what is visible from the protocol, the sign-in
 * method, the vault links and the state of the keyring read. A control added here usually needs a
 * rule in that callback too, or it shows for both protocols.
 */
#include "Editor/Pages/EditorCredentialsPage.h"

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

EditorCredentialsPage::EditorCredentialsPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);

    auto* box = section(layout, tr("Authentication"), QStringLiteral("credentialsSection"));
    // The box gets a plain vertical layout instead of formIn(), because rows, blocks and captions
    // are stacked in it and hidden independently.
    auto* outer = new QVBoxLayout(box);

    // SSH: the sign-in method.
    auto* methodRow = new QWidget;
    methodRow->setObjectName(QStringLiteral("methodRow"));
    auto* methodLayout = new QHBoxLayout(methodRow);
    methodLayout->setContentsMargins(0, 0, 0, 0);
    methodLayout->setSpacing(0);
    methodLayout->addWidget(new QLabel(tr("Method")));
    methodLayout->addSpacing(12);
    // A button group is exclusive by default, so clicking the method that is already checked
    // leaves it checked.
    auto* methods = new QButtonGroup(page);
    for (SSHAuthType type : sshAuthTypeValues.allCases()) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("method.") + sshAuthTypeValues.rawValue(type));
        button->setText(title(type));
        button->setCheckable(true);
        methods->addButton(button);
        methodLayout->addWidget(button);
        // clicked comes from the user and not from setChecked(), so the redraw below cannot write
        // authType back.
        connect(button, &QToolButton::clicked, this, [this, type] {
            m_model->authType = type;
            m_model->notifyChanged();
        });
        // An exclusive group refuses to uncheck its checked button, so a false here may be
        // ignored. The true given to the button of the current method then moves the check, which
        // makes the result independent of the order of the buttons.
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
    // Built by hand because addText() needs a public field to refer to, and the password sits
    // behind a setter. Its text is shown by the large redraw callback below.
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    passwordBlock.form->addRow(tr("Password"), password);
    // setPassword() marks the secret as the user's own choice. textEdited keeps that mark for real
    // typing; textChanged would also fire when a redraw fills in the stored password.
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
    // Starts empty; the redraw fills it from the model's keyError after an import fails.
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
    connect(chooseKey, &QPushButton::clicked, this, &EditorCredentialsPage::openKeyPanel);

    // The domain has a form of its own below both blocks, so it stays available when the password
    // block is hidden because the session asks for credentials.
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

    // The pointers and both blocks are captured by value, since the constructor's locals are gone
    // when this runs. It must stay registered after the addLink() calls, because the item counts
    // read below come from lists those bindings refill.
    onRedraw([=, this] {
        const ConnectionEditorModel& m = *m_model;
        const bool isSSH = m.proto() == ConnectionProtocol::ssh;
        const bool isRDP = m.proto() == ConnectionProtocol::rdp;
        box->setTitle(isRDP ? tr("Credentials") : tr("Authentication"));
        security->setVisible(isRDP);
        methodRow->setVisible(isSSH);
        systemKeyCaption->setVisible(isSSH && m.authType == SSHAuthType::systemKey);
        askCredentials->setVisible(isRDP);
        // SSH shows this block for password sign-in only, remote desktop unless the session asks.
        // With the system key method neither this block nor the key block is visible.
        passwordBlock.widget->setVisible((isSSH && m.authType == SSHAuthType::password)
                                         || (isRDP && !m.rdp.askCredentials));
        keyBlock.widget->setVisible(isSSH && m.authType == SSHAuthType::privateKey);
        // Hiding the row takes the label away together with the field.
        domainForm->setRowVisible(domain, isRDP);
        domainCaption->setVisible(isRDP);
        unreadable->setVisible(m.unreadableSecrets() != SecretFields());
        if (!m.secretsMessage().isEmpty())
            unreadable->setText(m.secretsMessage() + QLatin1Char(' ')
                                + tr("A secret left empty here stays stored as it is."));
        // The field is locked while the keyring is read, so nothing can be typed that the arriving
        // secret would compete with.
        password->setEnabled(!m.secretsLoading());
        password->setPlaceholderText(m.secretsLoading() ? tr("Reading the keyring…") : QString());

        // The source lists were redrawn before this.
        const bool passwordDangles = m.passwordLinkDangles();
        // A list with a single entry offers nothing to choose, so the whole row goes.
        passwordBlock.form->setRowVisible(passwordSource, passwordSource->count() > 1);
        // There are three cases. Without a link the password is typed here. With a working link
        // the field gives way to the vault caption. With a link whose entry is gone, the field
        // returns together with the missing-entry caption, as the connection's own password is
        // used again.
        const bool typed = !m.vaultPasswordId || passwordDangles;
        passwordBlock.form->setRowVisible(password, typed);
        setTextIfDifferent(password, m.password());
        // This tests the link itself and not `typed`, so the check box stays hidden for a dangling
        // link although the password field is visible.
        saveToVault->setVisible(!m.vaultPasswordId);
        vaultCaption->setVisible(!typed);
        missingCaption->setVisible(passwordDangles);

        const bool keyDangles = m.keyLinkDangles();
        keyBlock.form->setRowVisible(keySource, keySource->count() > 1);
        // The same three cases as for the password: the file row and its caption show unless a
        // working vault link supplies the key.
        const bool fromFile = !m.vaultKeyId || keyDangles;
        keyFileRow->setVisible(fromFile);
        keyCaption->setVisible(fromFile);
        const QString fileName = m.privateKeyPath ? QFileInfo(*m.privateKeyPath).fileName() : QString();
        // A long name is shortened in the middle to fit 360 pixels, which keeps its start and its
        // ending readable. The tooltip carries the full path.
        keyFileName->setText(keyFileName->fontMetrics().elidedText(fileName, Qt::ElideMiddle, 360));
        keyFileName->setToolTip(m.privateKeyPath.value_or(QString()));
        keyError->setText(m.keyError.value_or(QString()));
        // An import error stays in the model while a vault key is chosen and shows again when the
        // user returns to the key file.
        keyError->setVisible(fromFile && m.keyError.has_value());
        vaultKeyCaption->setVisible(!fromFile);
        missingKeyCaption->setVisible(keyDangles);
    });

    layout->addStretch(1);
}

// Opens the file panel without blocking: open() returns at once and the chosen path arrives later
// through fileSelected. Cancelling emits no such signal, so the earlier key stays. importKey()
// reports a bad file through keyError, which the page's redraw displays.
void EditorCredentialsPage::openKeyPanel()
{
    auto* panel = filePanel(this, tr("Choose Private Key"), QStringLiteral("keyPanel"), QFileDialog::ExistingFile);
    panel->setOption(QFileDialog::DontResolveSymlinks, false);
    // Hidden entries are included because names starting with a dot, such as .ssh itself, would
    // otherwise be left out of the listing.
    panel->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    panel->setDirectory(QDir::home().filePath(QStringLiteral(".ssh")));
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { m_model->importKey(path); });
    panel->open();
}

} // namespace vorel
