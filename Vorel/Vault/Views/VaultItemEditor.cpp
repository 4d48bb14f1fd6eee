#include "Vault/Views/VaultItemEditor.h"

#include "Core/GroupPath.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SessionArea/SymbolImages.h"
#include "Vault/PasswordGenerator.h"
#include "Vault/TOTP.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/SecretSelectionGuard.h"
#include "Vault/Views/VaultKindIcon.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

// Private key files are a few kilobytes; anything far larger is not one.
constexpr qint64 maxKeyFileBytes = 1 << 20;

QString notAKeyText()
{
    return VaultItemEditor::tr("That file doesn't look like a private key.");
}

QString notASetupKeyText()
{
    return VaultItemEditor::tr("That doesn't look like a 2FA setup key.");
}

// Says which part of a setup link asks for codes Vorel does not make.
QString unhonouredParameterText(const TOTP::UnhonouredParameter& unhonoured)
{
    switch (unhonoured.name) {
    case TOTP::UnhonouredParameter::Name::type:
        // A type that names no kind of one-time code at all is no setup key.
        if (unhonoured.value != QLatin1String("hotp")) return notASetupKeyText();
        return VaultItemEditor::tr("This link is for counter-based codes, but Vorel makes time-based codes only.");
    case TOTP::UnhonouredParameter::Name::digits:
        return VaultItemEditor::tr("This link asks for %1-digit codes, but Vorel makes 6-digit codes only.")
            .arg(unhonoured.value);
    case TOTP::UnhonouredParameter::Name::period:
        return VaultItemEditor::tr("This link asks for codes that change every %1 seconds, but Vorel's change every 30 seconds only.")
            .arg(unhonoured.value);
    case TOTP::UnhonouredParameter::Name::algorithm: break;
    }
    return VaultItemEditor::tr("This link asks for %1 codes, but Vorel makes SHA-1 codes only.").arg(unhonoured.value);
}

QLabel* captionLabel(const QString& text, QWidget* parent, bool error = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (error) {
        label->setStyleSheet(QStringLiteral("color: #d70015;"));
    } else {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QString namePlaceholder(VaultKind kind)
{
    switch (kind) {
    case VaultKind::password: return VaultItemEditor::tr("root @ prod-db");
    case VaultKind::sshKey: return VaultItemEditor::tr("deploy key — prod");
    case VaultKind::apiKey: return VaultItemEditor::tr("Stripe live key");
    case VaultKind::note: return VaultItemEditor::tr("2FA recovery codes");
    }
    return {};
}

QString secretFieldLabel(VaultKind kind, bool editing)
{
    if (kind == VaultKind::apiKey)
        return editing ? VaultItemEditor::tr("Token (leave empty to keep current)") : VaultItemEditor::tr("Token");
    return editing ? VaultItemEditor::tr("Password (leave empty to keep current)") : VaultItemEditor::tr("Password");
}

} // namespace

VaultItemEditor::VaultItemEditor(VaultStore& vault, const std::optional<VaultItem>& item, VaultKind newKind,
                                 const QString& newGroup, QWidget* parent)
    : QDialog(parent)
    , m_vault(&vault)
    , m_item(item)
    , m_kind(item ? item->kind : newKind)
    , m_newGroup(newGroup)
    // Made once, so a save tried again after a refusal stores the same entry.
    , m_entryId(item ? item->id : QUuid::createUuid())
{
    setModal(true);
    build();
    load();
}

VaultItemEditor::~VaultItemEditor() = default;

const QList<int>& VaultItemEditor::generatorLengths()
{
    static const QList<int> lengths{16, 20, 32, 48};
    return lengths;
}

QString VaultItemEditor::groupLabel(const QString& path)
{
    const QStringList levels = splitGroupPath(path);
    if (levels.isEmpty()) return path;
    return QStringLiteral("   ").repeated(levels.size() - 1) + levels.last();
}

void VaultItemEditor::build()
{
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(vaultKindIcon(m_kind).pixmap(16, 16));
    auto* title = new QLabel(editing() ? tr("Edit %1").arg(vorel::title(m_kind)) : tr("New %1").arg(vorel::title(m_kind)),
                             this);
    title->setObjectName(QStringLiteral("title"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titleRow->addWidget(symbol);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    setWindowTitle(title->text());

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(namePlaceholder(m_kind));
    m_name->setAccessibleName(tr("Name"));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name"), this));
    nameRow->addWidget(m_name, 1);
    column->addLayout(nameRow);

    m_groupPicker = new QComboBox(this);
    m_groupPicker->setAccessibleName(tr("Group"));
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(tr("Group"), this));
    groupRow->addWidget(m_groupPicker, 1);
    column->addLayout(groupRow);

    auto secretRow = [this, column](bool withGenerator) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        m_secretLine = new QLineEdit(this);
        new SecretSelectionGuard(m_secretLine); // once shown, selecting it must not publish it
        m_secretLine->setPlaceholderText(secretFieldLabel(m_kind, editing()));
        m_secretLine->setAccessibleName(m_secretLine->placeholderText());
        m_secretLine->setEchoMode(QLineEdit::Password);
        row->addWidget(m_secretLine, 1);
        if (withGenerator) {
            auto* generator = new QToolButton(this);
            generator->setObjectName(QStringLiteral("generator"));
            generator->setIcon(SymbolImages::icon(QStringLiteral("wand.and.stars"), generator->palette()));
            generator->setText(QStringLiteral("✦"));
            generator->setToolTip(tr("Generate a strong password"));
            generator->setPopupMode(QToolButton::MenuButtonPopup);
            generator->setAutoRaise(true);
            auto* menu = new QMenu(generator);
            for (int length : generatorLengths())
                menu->addAction(tr("%1 characters").arg(length), this, [this, length] { generate(length); });
            generator->setMenu(menu);
            connect(generator, &QToolButton::clicked, this, [this] { generate(m_generatorLength); });
            row->addWidget(generator);
        }
        m_eye = new QToolButton(this);
        m_eye->setObjectName(QStringLiteral("visibility"));
        m_eye->setAutoRaise(true);
        connect(m_eye, &QToolButton::clicked, this, [this] { setShowSecret(!m_showSecret); });
        row->addWidget(m_eye);
        column->addLayout(row);
        connect(m_secretLine, &QLineEdit::textChanged, this, &VaultItemEditor::updateSaveEnabled);
    };
    auto secretEditor = [this](const QString& placeholder) {
        m_secretText = new QPlainTextEdit(this);
        new SecretSelectionGuard(m_secretText); // a key or note in the clear: never in the primary selection
        m_secretText->setPlaceholderText(placeholder);
        m_secretText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_secretText->setFixedHeight(110);
        m_secretText->setTabChangesFocus(true);
        connect(m_secretText, &QPlainTextEdit::textChanged, this, &VaultItemEditor::updateSaveEnabled);
        return m_secretText;
    };

    switch (m_kind) {
    case VaultKind::password: {
        m_username = new QLineEdit(this);
        m_username->setPlaceholderText(tr("Username (optional)"));
        column->addWidget(m_username);
        m_url = new QLineEdit(this);
        m_url->setPlaceholderText(tr("Website or server, e.g. db1.example.com"));
        column->addWidget(m_url);
        column->addWidget(captionLabel(
            tr("The browser extension finds this entry by its website. Leave it empty and autofill cannot match it."),
            this));
        secretRow(true);
        break;
    }
    case VaultKind::sshKey: {
        auto* keyRow = new QHBoxLayout;
        auto* import = new QPushButton(tr("Import Key File…"), this);
        import->setAutoDefault(false);
        connect(import, &QPushButton::clicked, this, &VaultItemEditor::importKeyFile);
        m_pasteToggle = new QPushButton(tr("Paste Instead…"), this);
        m_pasteToggle->setFlat(true);
        m_pasteToggle->setAutoDefault(false);
        m_keyFileLabel = new QLabel(this);
        m_keyFileLabel->setTextFormat(Qt::PlainText);
        m_keyFileLabel->setVisible(false);
        keyRow->addWidget(import);
        keyRow->addWidget(m_pasteToggle);
        keyRow->addWidget(m_keyFileLabel, 1);
        column->addLayout(keyRow);
        column->addWidget(secretEditor(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----")));
        m_secretText->setVisible(false);
        connect(m_pasteToggle, &QPushButton::clicked, this, [this] {
            m_showKeyPaste = !m_showKeyPaste;
            m_secretText->setVisible(m_showKeyPaste);
            m_pasteToggle->setText(m_showKeyPaste ? tr("Hide Paste") : tr("Paste Instead…"));
        });
        m_keyErrorLabel = captionLabel({}, this, true);
        m_keyErrorLabel->setVisible(false);
        column->addWidget(m_keyErrorLabel);
        if (editing()) {
            auto* kept = captionLabel(tr("Current key is kept unless you import or paste a new one."), this);
            kept->setObjectName(QStringLiteral("keptHint"));
            column->addWidget(kept);
            connect(m_secretText, &QPlainTextEdit::textChanged, kept, [this, kept] { kept->setVisible(secret().isEmpty()); });
        }
        break;
    }
    case VaultKind::apiKey: {
        m_url = new QLineEdit(this);
        m_url->setPlaceholderText(tr("Website or service, e.g. api.stripe.com"));
        column->addWidget(m_url);
        secretRow(false);
        break;
    }
    case VaultKind::note: {
        column->addWidget(secretEditor(tr("Recovery codes, license keys, anything…")));
        if (editing()) {
            auto* kept = captionLabel(tr("Current note is kept if you leave this empty. Use Reveal to read it."), this);
            kept->setObjectName(QStringLiteral("keptHint"));
            column->addWidget(kept);
            connect(m_secretText, &QPlainTextEdit::textChanged, kept, [this, kept] { kept->setVisible(secret().isEmpty()); });
        }
        break;
    }
    }

    if (m_kind == VaultKind::password || m_kind == VaultKind::apiKey) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        auto* totp = new QVBoxLayout;
        totp->setSpacing(4);
        m_totp = new QLineEdit(this);
        m_totp->setEchoMode(QLineEdit::Password);
        m_totp->setPlaceholderText(tr("2FA setup key (optional)"));
        m_totp->setAccessibleName(m_totp->placeholderText());
        totp->addWidget(m_totp);
        totp->addWidget(captionLabel(tr("Paste the setup key your device shows next to the QR code, or the whole "
                                        "otpauth:// link. Vorel then shows the 6-digit code with this entry."),
                                     this));
        m_totpErrorLabel = captionLabel({}, this, true);
        m_totpErrorLabel->setVisible(false);
        totp->addWidget(m_totpErrorLabel);
        if (editing() && m_item->hasTOTP) {
            auto* kept = captionLabel(tr("A 2FA key is already stored. Leave this empty to keep it."), this);
            totp->addWidget(kept);
            connect(m_totp, &QLineEdit::textChanged, kept, [kept](const QString& text) { kept->setVisible(text.isEmpty()); });
        }
        column->addLayout(totp);
    }

    column->addWidget(captionLabel(tr("Stored in your keyring on this computer only. Access requires your login password."),
                                   this));
    m_saveErrorLabel = captionLabel({}, this, true);
    m_saveErrorLabel->setObjectName(QStringLiteral("saveError"));
    m_saveErrorLabel->setVisible(false);
    column->addWidget(m_saveErrorLabel);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &VaultItemEditor::save);
    connect(m_name, &QLineEdit::textChanged, this, &VaultItemEditor::updateSaveEnabled);
    connect(m_groupPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) m_group = m_groupPicker->itemData(index).toString();
    });
    setShowSecret(false);
}

void VaultItemEditor::load()
{
    if (editing()) {
        m_name->setText(m_item->name);
        if (m_username) m_username->setText(m_item->username);
        if (m_url) m_url->setText(m_item->url);
        m_group = m_item->group;
    } else {
        m_group = normalizedGroupName(m_newGroup);
    }
    const QString current = m_group;
    m_groupPicker->clear();
    for (const QString& path : groupOptions()) m_groupPicker->addItem(groupLabel(path), path);
    m_groupPicker->setCurrentIndex(m_groupPicker->findData(normalizedGroupName(current)));
    m_group = current;
    updateSaveEnabled();
}

QStringList VaultItemEditor::groupOptions() const
{
    QStringList paths;
    if (m_vault)
        for (const VaultStore::Group& group : m_vault->allGroups()) paths.append(group.path);
    const QString general = QStringLiteral("General");
    if (!paths.contains(general)) paths.prepend(general);
    const QString current = normalizedGroupName(m_group);
    if (!paths.contains(current)) paths.append(current);
    return paths;
}

void VaultItemEditor::importKeyFile()
{
    setKeyError(std::nullopt);
    QFileDialog panel(this);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setOption(QFileDialog::DontUseNativeDialog, false);
    panel.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    panel.setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    importKeyFileFrom(panel.selectedFiles().constFirst());
}

bool VaultItemEditor::importKeyFileFrom(const QString& path)
{
    setKeyError(std::nullopt);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxKeyFileBytes) {
        setKeyError(notAKeyText());
        return false;
    }
    const QByteArray bytes = file.read(maxKeyFileBytes + 1);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError() || bytes.size() > maxKeyFileBytes || !text.contains(QStringLiteral("PRIVATE KEY"))) {
        setKeyError(notAKeyText());
        return false;
    }
    const QString fileName = QFileInfo(path).fileName();
    setSecret(text);
    m_keyFileName = fileName;
    if (m_keyFileLabel) {
        m_keyFileLabel->setText(fileName);
        m_keyFileLabel->setVisible(true);
    }
    if (m_name->text().isEmpty()) m_name->setText(fileName);
    return true;
}

void VaultItemEditor::generate(int length)
{
    m_generatorLength = length;
    setSecret(generatePassword(length, true, true, true, true, 1, 1));
    setShowSecret(true);
}

QString VaultItemEditor::secret() const
{
    if (m_secretLine) return m_secretLine->text();
    if (m_secretText) return m_secretText->toPlainText();
    return {};
}

void VaultItemEditor::setSecret(const QString& text)
{
    if (m_secretLine) m_secretLine->setText(text);
    if (m_secretText) m_secretText->setPlainText(text);
}

QString VaultItemEditor::group() const
{
    return m_group;
}

bool VaultItemEditor::canSave() const
{
    if (m_saving || m_name->text().isEmpty()) return false;
    return editing() || !secret().isEmpty();
}

void VaultItemEditor::updateSaveEnabled()
{
    if (m_save) m_save->setEnabled(canSave());
}

void VaultItemEditor::setShowSecret(bool show)
{
    m_showSecret = show;
    if (m_secretLine) m_secretLine->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    if (m_eye) {
        m_eye->setIcon(SymbolImages::icon(show ? QStringLiteral("eye.slash") : QStringLiteral("eye"), m_eye->palette()));
        m_eye->setText(show ? tr("Hide") : tr("Show"));
        m_eye->setToolTip(show ? tr("Hide while typing") : tr("Show while typing"));
    }
}

void VaultItemEditor::setKeyError(const std::optional<QString>& text)
{
    m_keyError = text;
    if (m_keyErrorLabel) {
        m_keyErrorLabel->setText(text.value_or(QString()));
        m_keyErrorLabel->setVisible(text.has_value());
    }
}

void VaultItemEditor::setTotpError(const std::optional<QString>& text)
{
    m_totpError = text;
    if (m_totpErrorLabel) {
        m_totpErrorLabel->setText(text.value_or(QString()));
        m_totpErrorLabel->setVisible(text.has_value());
    }
}

void VaultItemEditor::setSaveError(const QString& text)
{
    m_saveErrorLabel->setText(text);
    m_saveErrorLabel->setVisible(!text.isEmpty());
}

QString VaultItemEditor::saveError() const
{
    return m_saveErrorLabel->text();
}

void VaultItemEditor::save()
{
    if (!canSave() || !m_vault) return;
    const QString setupKey = m_totp ? m_totp->text() : QString();
    const QString seed = TOTP::secret(setupKey);
    if (const auto unhonoured = TOTP::unhonouredParameter(setupKey)) {
        setTotpError(unhonouredParameterText(*unhonoured));
        return;
    }
    if (!seed.isEmpty() && !TOTP::code(seed, QDateTime::currentDateTimeUtc(), 6, 30)) {
        setTotpError(notASetupKeyText());
        return;
    }

    VaultItem entry;
    if (editing()) {
        entry = *m_item;
    } else {
        entry.id = m_entryId;
        entry.kind = m_kind;
    }
    entry.name = m_name->text();
    entry.username = m_username ? m_username->text() : entry.username;
    entry.url = m_url ? m_url->text() : entry.url;
    entry.group = m_group;
    const QString newSecret = secret();
    if (m_kind == VaultKind::sshKey && !newSecret.isEmpty()) {
        const QString comment = m_keyFileName.value_or(entry.name);
        try {
            entry.publicKey = QString::fromStdString(
                openSSHPublicKeyLine(newSecret.toStdString(), comment.toStdString()));
        } catch (const std::exception&) {
            entry.publicKey.clear(); // an older key format: stored without its public line
        }
    }

    setSaveError({});
    m_saving = true;
    updateSaveEnabled();
    auto finish = [this](const VaultWriteResult& result, const VaultItem& saved) {
        m_saving = false;
        updateSaveEnabled();
        if (!result.done) {
            // Everything typed stays; Save tries again with the same entry.
            setSaveError(result.message);
            return;
        }
        Q_EMIT this->saved(saved);
        accept();
    };
    m_vault->upsert(entry, newSecret, false, this, [this, entry, seed, finish](const VaultWriteResult& stored) {
        if (!stored.done || seed.isEmpty() || !m_vault) {
            finish(stored, entry);
            return;
        }
        const bool known = m_vault->setTOTP(seed, entry.id, this, [finish, entry](const VaultWriteResult& seedStored) {
            finish(seedStored, entry);
        });
        if (!known) finish(VaultWriteResult::refused(tr("The entry was removed meanwhile.")), entry);
    });
}

} // namespace vorel
