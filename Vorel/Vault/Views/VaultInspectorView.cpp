/*
 * Shows one vault entry in a scrolling pane and carries out its buttons' actions. The whole
 * content is rebuilt from the entry, the selected session and the connections rather than updated
 * in place, so state that must survive a rebuild, such as messages and the unfolded public key, is
 * kept in members. Changes from outside go through rebuildSoon, which gathers them into one
 * rebuild. Secrets come from the vault store by callback, after which reportFailure sets or clears
 * the message and the revealing, typing or sign-in goes on. Edits go back to the store or to the
 * edit callback.
 */
#include "Vault/Views/VaultInspectorView.h"

#include "Core/MenuText.h"
#include "SessionArea/SymbolImages.h"
#include "Vault/Views/WrappingRow.h"

#include "BrowserBridge/BrowserBridge.h"
#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "Sessions/TerminalSession.h"
#include "Sessions/VaultPasswordTyping.h"
#include "State/AppState.h"
#include "Vault/NormalizedHost.h"
#include "Vault/VaultStore.h"
#include "Vault/VaultUsage.h"
#include "Vault/Views/BrowserOpener.h"
#include "Vault/Views/InspectorCard.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/PublicKeyCommand.h"
#include "Vault/Views/RelativeTime.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/VaultKindIcon.h"
#include "Vault/Views/WrappingRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

const QColor orange(255, 149, 0);

bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

VaultInspectorView::VaultInspectorView(VaultStore& vault, AppState& state, ConnectionStore& connections,
                                       const VaultItem& item, EditAction onEdit, QWidget* parent)
    : QScrollArea(parent)
    , m_vault(&vault)
    , m_state(&state)
    , m_connections(connections)
    , m_item(item)
    , m_onEdit(std::move(onEdit))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // What decides the visible buttons and the usage card changes elsewhere.
    connect(&state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::selectedSessionId || field == AppState::Field::sessions) rebuildSoon();
    });
    connect(&connections, &ConnectionStore::connectionsChanged, this, &VaultInspectorView::rebuildSoon);
    rebuild();
}

// Deleting the sheet here, and not leaving it to QWidget's destructor, makes it go while this
// object's own members still exist. A sheet that was closed has already set the pointer to null.
VaultInspectorView::~VaultInspectorView()
{
    // The sheet is ours; its secret goes with us.
    if (m_sheet) delete m_sheet.data();
}

// Another entry folds the public key again, while an edit of the same entry leaves it as the user
// had it. Messages go in both cases, since they speak of an action on the earlier state.
void VaultInspectorView::setItem(const VaultItem& item)
{
    if (item == m_item) return;
    if (item.id != m_item.id) {
        m_showPublicKey = false;
        m_publicKeyError.reset();
    }
    m_item = item;
    m_message.clear();
    m_publicKeyMessage.clear();
    rebuild();
}

// --- Building ---------------------------------------------------------------

void VaultInspectorView::rebuildSoon()
{
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a request made while it runs is queued and not lost.
        m_rebuildQueued = false;
        rebuild();
    });
}

// Replaces the whole content, so pointers to widgets inside it are good until the next rebuild and
// no longer. The card methods return widgets without a parent; adding them to the layout gives
// them to the new content.
void VaultInspectorView::rebuild()
{
    const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("inspectorContent"));
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(16);
    // The old card belongs to the content that setWidget deletes below, so the pointer must not
    // outlast it when the entry no longer has a one-time code.
    m_totpCard = nullptr;

    m_layout->addWidget(detailsBlock());
    m_layout->addWidget(secretCard());
    if (m_item.hasTOTP && m_vault) {
        m_totpCard = new InspectorTOTPCard(*m_vault, m_item.id, content);
        m_layout->addWidget(m_totpCard);
    }
    if (m_item.kind == VaultKind::sshKey && !m_item.publicKey.isEmpty()) m_layout->addWidget(publicKeyCard());
    m_layout->addWidget(datesCard());
    if (!usedBy().isEmpty()) m_layout->addWidget(usageCard());
    m_layout->addStretch(1);

    setWidget(content); // deletes the previous content
    m_content = content;
    verticalScrollBar()->setValue(scrolled);
}

// The value is captured by copy, so the button copies the text this row shows. The accessible name
// adds the label, which tells the copy buttons of different rows apart and lets button() find one
// of them.
QWidget* VaultInspectorView::detailRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(InspectorCard::caption(label, row, true));
    texts->addWidget(InspectorCard::value(value, row));
    layout->addLayout(texts, 1);
    auto* copy = new QToolButton(row);
    copy->setAutoRaise(true);
    copy->setIcon(SymbolImages::icon(QStringLiteral("doc.on.doc"), copy->palette()));
    copy->setText(tr("Copy"));
    copy->setToolTip(tr("Copy"));
    copy->setAccessibleName(tr("Copy ") + label);
    connect(copy, &QToolButton::clicked, this, [value] { copyText(value); });
    layout->addWidget(copy);
    return row;
}

QWidget* VaultInspectorView::detailsBlock()
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* symbol = new QLabel(block);
    symbol->setFixedSize(34, 34);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(vaultKindIcon(m_item.kind).pixmap(20, 20));
    symbol->setStyleSheet(QStringLiteral("background: rgba(53,132,228,0.12); border-radius: 8px;"));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* name = new QLabel(m_item.name, block);
    name->setObjectName(QStringLiteral("entryName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    // With a line spacing of 18 this is 38 pixels.
    name->setMaximumHeight(QFontMetrics(headline).lineSpacing() * 2 + 2); // at most two lines
    titles->addWidget(name);
    titles->addWidget(InspectorCard::caption(title(m_item.kind), block));
    header->addLayout(titles, 1);
    auto* close = new QToolButton(block);
    close->setAutoRaise(true);
    close->setIcon(SymbolImages::icon(QStringLiteral("xmark"), close->palette()));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(tr("Close the inspector"));
    close->setAccessibleName(tr("Close the inspector"));
    connect(close, &QToolButton::clicked, this, &VaultInspectorView::close);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* groupRow = new QHBoxLayout;
    groupRow->setSpacing(8);
    auto* edit = new QPushButton(tr("Edit"), block);
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit) m_onEdit(m_item);
    });
    groupRow->addWidget(edit);
    auto* folder = new QLabel(block);
    folder->setPixmap(SymbolImages::icon(QStringLiteral("folder"), folder->palette()).pixmap(12, 12));
    groupRow->addWidget(folder);
    auto* group = InspectorCard::caption(groupTitle(m_item.group), block);
    group->setWordWrap(false);
    group->setObjectName(QStringLiteral("groupTitle"));
    groupRow->addWidget(group, 1);
    column->addLayout(groupRow);

    if (!m_item.username.isEmpty()) column->addWidget(detailRow(tr("Username"), m_item.username));
    if (!m_item.url.isEmpty()) {
        // The hint is for the kinds that autofill could use a website for; an SSH key or a note
        // without one shows no row at all.
        column->addWidget(detailRow(tr("Website"), m_item.url));
    } else if (m_item.kind == VaultKind::password || m_item.kind == VaultKind::apiKey) {
        auto* missing = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(InspectorCard::caption(tr("Website"), block, true));
        texts->addWidget(InspectorCard::caption(tr("Not set, so autofill cannot find it"), block));
        missing->addLayout(texts, 1);
        auto* add = new QPushButton(tr("Add"), block);
        add->setFlat(true);
        // Opens the same editor as the Edit button, with the entry as it is at the click.
        connect(add, &QPushButton::clicked, this, [this] {
            if (m_onEdit) m_onEdit(m_item);
        });
        missing->addWidget(add);
        column->addLayout(missing);
    }
    return block;
}

QWidget* VaultInspectorView::secretCard()
{
    auto* card = new QFrame;
    auto* column = InspectorCard::style(card, 8);
    column->addWidget(InspectorCard::caption(secretLabel(m_item.kind), card));
    // A fixed row of bullets: it gives away neither the secret nor its length, and building the
    // card doesn't need the keyring.
    auto* mask = new QLabel(QStringLiteral("••••••••••"), card);
    mask->setTextFormat(Qt::PlainText);
    mask->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(mask);

    // The pane is 340 wide: with "Type" and "Open & Sign In" the buttons
    // take two lines rather than running past its edge.
    auto* buttons = new WrappingRow(8);
    // Makes a button, ties it to a member function and returns it, so that a caller can still set
    // a tool tip. The wrapping row places the buttons in the order of these calls.
    auto add = [&](const QString& text, void (VaultInspectorView::*action)()) {
        auto* button = new QPushButton(text, card);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    add(tr("Copy"), &VaultInspectorView::copySecret);
    add(tr("Reveal…"), &VaultInspectorView::reveal);
    // Both conditions are read when the card is built. canType depends on the selected session,
    // which is why the constructor asks for a rebuild when that changes.
    if (canType()) add(tr("Type"), &VaultInspectorView::typeIntoTerminal);
    if (canOpenAndSignIn(m_item))
        add(plainMenuText(tr("Open & Sign In")), &VaultInspectorView::openAndSignInAction)
            ->setToolTip(tr("Opens the site in your browser and signs in with this entry. On pages with a security "
                            "check, it fills the form and leaves the last step to you."));
    column->addLayout(buttons);
    column->addWidget(InspectorCard::caption(tr("Copy and Reveal require your login password. Copied secrets are "
                                                "cleared from the clipboard after 30 seconds."),
                                             card, true));
    if (!m_message.isEmpty()) {
        auto* message = InspectorCard::caption(m_message, card);
        message->setObjectName(QStringLiteral("message"));
        message->setStyleSheet(QStringLiteral("color: #d70015;"));
        column->addWidget(message);
    }
    return card;
}

QWidget* VaultInspectorView::publicKeyCard()
{
    auto* card = new QFrame;
    auto* column = InspectorCard::style(card, 8);
    auto* title = new QHBoxLayout;
    title->addWidget(InspectorCard::caption(tr("Public key"), card), 1);
    auto* toggle = new QPushButton(m_showPublicKey ? tr("Hide") : tr("Show"), card);
    toggle->setFlat(true);
    connect(toggle, &QPushButton::clicked, this, &VaultInspectorView::togglePublicKey);
    title->addWidget(toggle);
    column->addLayout(title);

    // A key line that yields no fingerprint just lacks this row; showing and copying the line
    // still work.
    if (const std::optional<std::string> fingerprint = openSSHFingerprint(m_item.publicKey.toStdString())) {
        auto* line = InspectorCard::value(QString::fromStdString(*fingerprint), card);
        line->setObjectName(QStringLiteral("fingerprint"));
        line->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        column->addWidget(line);
    }
    if (m_showPublicKey) {
        auto* whole = InspectorCard::value(m_item.publicKey, card);
        whole->setObjectName(QStringLiteral("publicKeyLine"));
        whole->setWordWrap(true);
        whole->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        whole->setContentsMargins(6, 6, 6, 6);
        column->addWidget(whole);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* copy = new QPushButton(tr("Copy Public Key"), card);
    connect(copy, &QPushButton::clicked, this, &VaultInspectorView::copyPublicKey);
    buttons->addWidget(copy);
    // The button depends on the selected session, so it comes and goes with the rebuilds that
    // session changes bring.
    if (canSendToAuthorizedKeys()) {
        auto* send = new QPushButton(tr("Send to authorized_keys"), card);
        send->setToolTip(tr("Types the command into the active terminal. Nothing is sent until you press Return."));
        connect(send, &QPushButton::clicked, this, &VaultInspectorView::sendToAuthorizedKeys);
        buttons->addWidget(send);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (!m_publicKeyMessage.isEmpty()) {
        auto* message = InspectorCard::caption(m_publicKeyMessage, card);
        message->setStyleSheet(QStringLiteral("color: #d70015;"));
        column->addWidget(message);
    }
    return card;
}

QWidget* VaultInspectorView::datesCard()
{
    auto* card = new QFrame;
    auto* column = InspectorCard::style(card, 10);
    auto row = [&](const QString& title, QWidget* value) {
        auto* line = new QHBoxLayout;
        line->addWidget(InspectorCard::caption(title, card));
        line->addStretch(1);
        line->addWidget(value);
        column->addLayout(line);
    };
    auto* changed = InspectorCard::caption(secretChangedText(), card);
    changed->setObjectName(QStringLiteral("secretChanged"));
    changed->setWordWrap(false);
    // Without a date the text reads "Unknown", and there is nothing to judge as due, so color and
    // property are left alone.
    if (m_item.updatedAt) {
        QPalette palette = changed->palette();
        const bool due = rotationDue(m_item, QDateTime::currentDateTimeUtc());
        palette.setColor(QPalette::WindowText, due ? orange : palette.color(QPalette::Text));
        changed->setPalette(palette);
        changed->setProperty("due", due);
    }
    row(tr("Secret changed"), changed);
    auto* used = InspectorCard::caption(lastUsedText(), card);
    used->setWordWrap(false);
    used->setObjectName(QStringLiteral("lastUsed"));
    QPalette usedPalette = used->palette();
    usedPalette.setColor(QPalette::WindowText, usedPalette.color(QPalette::Text));
    used->setPalette(usedPalette);
    row(tr("Last used"), used);

    auto* picker = new QComboBox(card);
    picker->setObjectName(QStringLiteral("rotation"));
    picker->setAccessibleName(tr("Remind me to rotate"));
    for (const auto& [title, days] : rotationChoices()) picker->addItem(title, days);
    // An entry without an interval selects "Off" through 0. An interval of 45 matches no choice,
    // so the picker shows no selection instead of a wrong one.
    picker->setCurrentIndex(picker->findData(rotationSelection())); // -1: a value of no choice
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes from the user's choice and not from setCurrentIndex, so filling the picker
    // during a rebuild doesn't write to the vault.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        setRotation(picker->itemData(index).toInt());
    });
    row(tr("Remind me to rotate"), picker);
    return card;
}

// rebuild adds this card when at least one connection uses the entry. The connections are captured
// by copy in the click handlers, because the loop references end with the loops while the buttons
// and menu actions live on.
QWidget* VaultInspectorView::usageCard()
{
    auto* card = new QFrame;
    auto* column = InspectorCard::style(card, 8);
    auto* header = new QHBoxLayout;
    header->addWidget(InspectorCard::caption(tr("Used by"), card), 1);
    if (canLink()) {
        auto* linkButton = new QToolButton(card);
        linkButton->setText(tr("Link…"));
        linkButton->setPopupMode(QToolButton::InstantPopup);
        linkButton->setAutoRaise(true);
        auto* menu = new QMenu(linkButton);
        for (const SSHConnection& connection : linkCandidates()) {
            // Titles come from outside: no mnemonics, no markup.
            menu->addAction(plainMenuText(connection.displayTitle()), this,
                            [this, connection] { link(connection); });
        }
        linkButton->setMenu(menu);
        header->addWidget(linkButton);
    }
    column->addLayout(header);
    for (const SSHConnection& connection : usedBy()) {
        auto* row = new QPushButton(card);
        row->setFlat(true);
        row->setIcon(SymbolImages::icon(QStringLiteral("link"), row->palette()));
        row->setText(plainMenuText(connection.displayTitle()) + QStringLiteral("  ›"));
        row->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(row, &QPushButton::clicked, this, [this, connection] { openConnection(connection); });
        column->addWidget(row);
    }
    return card;
}

// --- Texts --------------------------------------------------------------------

QString VaultInspectorView::groupTitle(const QString& group)
{
    return splitGroupPath(group).join(QStringLiteral(" › "));
}

QString VaultInspectorView::secretLabel(VaultKind kind)
{
    switch (kind) {
    case VaultKind::password: return tr("Password");
    case VaultKind::sshKey: return tr("Private key");
    case VaultKind::apiKey: return tr("Token");
    case VaultKind::note: return tr("Secure note");
    }
    // Reached for a value outside the enumeration. Without a default case, compilers can warn when
    // a new kind is missing from the switch.
    return {};
}

QString VaultInspectorView::message() const
{
    return m_message;
}

// The same text again causes no rebuild. A new one appears with the queued rebuild, as the secret
// card puts the message in when it is built.
void VaultInspectorView::setMessage(const QString& text)
{
    if (text == m_message) return;
    m_message = text;
    rebuildSoon();
}

// Runs after every attempt to get the secret, so a success or a refusal also removes the message
// of an earlier failure.
void VaultInspectorView::reportFailure(const VaultRevealResult& result)
{
    // A refusal was the user's; a keyring that failed says why.
    setMessage(result.failed() ? result.message : QString());
}

// --- Secret card ----------------------------------------------------------------

void VaultInspectorView::close()
{
    if (m_state) m_state->setSelectedVaultItemId(std::nullopt);
}

// For values that aren't secret, such as the username, the website and the public key. Secrets go
// through the vault store's copySecret, so they don't take this path.
void VaultInspectorView::copyText(const QString& value)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(value);
}

void VaultInspectorView::copySecret()
{
    if (!m_vault) return;
    m_vault->copySecret(m_item, this, [this](const VaultRevealResult& result) { reportFailure(result); });
}

// The reason names the entry being revealed. A refusal or a failure gives no secret, so no sheet
// opens and reportFailure has the last word.
void VaultInspectorView::reveal()
{
    if (!m_vault) return;
    const QString reason = tr("reveal “%1”").arg(m_item.name);
    m_vault->revealSecret(m_item, reason, true, this, [this](const VaultRevealResult& result) {
        reportFailure(result);
        if (result.hasSecret()) showSheet(result.secret);
    });
}

// An earlier sheet is deleted first, so there is at most one at a time.
void VaultInspectorView::showSheet(const QString& secret)
{
    if (m_sheet) delete m_sheet.data();
    m_revealedSecret = secret;
    if (!m_vault) return;
    auto* sheet = new RevealSecretSheet(m_item, secret, m_vault->clipboard(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The comparison keeps a sheet that has since been replaced from wiping the secret of the
        // newer one.
        if (m_sheet == sheet) m_revealedSecret.reset();
    });
    sheet->open();
}

// Decides whether the "Type" button is there. typeIntoTerminal looks at the session again, since
// it may have changed since the card was built.
bool VaultInspectorView::canType() const
{
    if (m_item.kind != VaultKind::password && m_item.kind != VaultKind::apiKey) return false;
    if (!m_state) return false;
    const auto session = m_state->selectedSession();
    return session && session->kind() != TerminalSession::Kind::rdp;
}

void VaultInspectorView::typeIntoTerminal()
{
    if (!m_state || !m_vault) return;
    // This session, held weakly while the user authenticates, whichever is
    // selected when the secret comes.
    const auto session = m_state->selectedSession();
    if (!session || session->kind() == TerminalSession::Kind::rdp) return;
    VaultPasswordTyping::type(*m_vault, m_item, session, this,
                              [this](const VaultRevealResult& result, bool) { reportFailure(result); });
}

// --- Open and sign in -----------------------------------------------------------

bool VaultInspectorView::canOpenAndSignIn(const VaultItem& item)
{
    if (item.kind != VaultKind::password) return false;
    const QString url = item.url.trimmed();
    if (url.isEmpty() || !normalizedHost(url)) return false;
    return signInUrl(item, *normalizedHost(url)).has_value();
}

void VaultInspectorView::openAndSignInAction()
{
    if (!m_vault || !canOpenAndSignIn(m_item)) return;
    const std::optional<QString> host = normalizedHost(m_item.url.trimmed());
    if (!host) return;
    // This form of arg replaces both places in one pass, so an entry name that contains "%1" is
    // left as it is.
    const QString reason = tr("open %1 and sign in as “%2”").arg(*host, m_item.name);
    // A copy, because setItem may put another entry into the pane while the user authenticates.
    // The callback then still opens the entry and host that the reason named.
    const VaultItem item = m_item;
    m_vault->revealSecret(item, reason, true, this, [this, host = *host, item](const VaultRevealResult& result) {
        reportFailure(result);
        // The reveal is the owner's check; the bridge reads the secret again
        // when the page claims the ticket.
        if (result.hasSecret()) openAndSignIn(host, item);
    });
}

// The ticket is set before the browser opens, so it is there when the page asks. It carries the
// entry's id, the host and an end time 60 seconds ahead, but no secret.
void VaultInspectorView::openAndSignIn(const QString& host, const VaultItem& item)
{
    BrowserBridge::setLaunchTicket(LaunchTicket{item.id, host, QDateTime::currentDateTimeUtc().addSecs(60)});
    if (const std::optional<QUrl> url = signInUrl(item, host))
        BrowserOpener::open(*url, BrowserBridge::lastBrowserBundleId());
}

std::optional<QUrl> VaultInspectorView::signInUrl(const VaultItem& item, const QString& host)
{
    auto webAddress = [](const QString& text) -> std::optional<QUrl> {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url.scheme())) return std::nullopt;
        return url;
    };
    QString text = item.url.trimmed();
    if (!text.contains(QStringLiteral("://"))) {
        text.prepend(QStringLiteral("https://"));
    } else if (!isWebScheme(text.section(QStringLiteral("://"), 0, 0))) {
        return std::nullopt; // only web pages are opened
    }
    if (std::optional<QUrl> url = webAddress(text)) return url;
    return webAddress(QStringLiteral("https://") + host);
}

// --- Public key -----------------------------------------------------------------

void VaultInspectorView::togglePublicKey()
{
    m_showPublicKey = !m_showPublicKey;
    rebuild();
}

void VaultInspectorView::copyPublicKey()
{
    copyText(m_item.publicKey);
}

// Unlike canType this doesn't ask for the entry's kind: publicKeyCard, which calls it, is built
// for SSH keys alone.
bool VaultInspectorView::canSendToAuthorizedKeys() const
{
    if (!m_state) return false;
    const auto session = m_state->selectedSession();
    return session && session->kind() != TerminalSession::Kind::rdp;
}

std::optional<QString> VaultInspectorView::authorizedKeysCommand(const QString& publicKeyLine)
{
    return PublicKeyCommand::appendToAuthorizedKeys(publicKeyLine);
}

// The command is made before the session is looked at, so a key line that can't be sent is
// reported in the card and nothing reaches a terminal. The text goes to the session selected at
// the click.
void VaultInspectorView::sendToAuthorizedKeys()
{
    const std::optional<QString> command = authorizedKeysCommand(m_item.publicKey);
    if (!command) {
        // Stays open so the user reads why.
        m_publicKeyMessage = tr("This key line can't be sent: it must be one public key with a printable comment.");
        rebuild();
        return;
    }
    m_publicKeyMessage.clear();
    if (!m_state) return;
    const auto session = m_state->selectedSession();
    if (session && session->kind() != TerminalSession::Kind::rdp) session->typeForUser(command->toUtf8());
    // Shows the session the command went to; the inspector closes with it.
    m_state->setSidebarTab(AppState::SidebarTab::connections);
}

// --- Dates, rotation and usage ------------------------------------------------------

const QList<std::pair<QString, int>>& VaultInspectorView::rotationChoices()
{
    static const QList<std::pair<QString, int>> choices{
        {tr("Off"), 0}, {tr("Every 30 days"), 30}, {tr("Every 90 days"), 90}, {tr("Every 180 days"), 180},
        {tr("Every year"), 365}};
    return choices;
}

// The counterpart of setRotation: no interval becomes 0 here, and 0 becomes no interval there,
// while 90 stays 90 both ways.
int VaultInspectorView::rotationSelection() const
{
    return m_item.rotationDays ? int(*m_item.rotationDays) : 0;
}

// Changes a copy and hands it to the store. m_item keeps the old interval until setItem brings the
// stored entry; changing it here would make that call see no difference and skip its rebuild.
void VaultInspectorView::setRotation(int days)
{
    if (!m_vault) return;
    VaultItem copy = m_item;
    copy.rotationDays = days == 0 ? std::nullopt : std::optional<qint64>(days);
    m_vault->upsert(copy, QString(), false);
}

// Asks the vault's own list function with a list of one, so the orange date follows the same rule
// as the list of entries to rotate.
bool VaultInspectorView::rotationDue(const VaultItem& item, const QDateTime& now)
{
    return !vaultItemsNeedingRotation({item}, now).isEmpty();
}

QString VaultInspectorView::secretChangedText() const
{
    if (!m_item.updatedAt) return tr("Unknown");
    return relativeTimeText(*m_item.updatedAt, QDateTime::currentDateTimeUtc());
}

// Without a recorded use, "never" would claim too much: uses before tracking began aren't known.
// The text therefore names the day tracking started, in local time.
QString VaultInspectorView::lastUsedText() const
{
    if (m_item.lastUsedAt) return relativeTimeText(*m_item.lastUsedAt, QDateTime::currentDateTimeUtc());
    const QDate since = vaultUsageTrackingSince().toLocalTime().date();
    return tr("Not since %1").arg(QLocale().toString(since, QLocale::ShortFormat));
}

QList<SSHConnection> VaultInspectorView::usedBy() const
{
    return connectionsUsingVaultItem(m_item.id, m_connections.connections());
}

// Tokens and notes can't be linked. With no candidate left the "Link…" button is not shown, so its
// menu isn't empty.
bool VaultInspectorView::canLink() const
{
    return (m_item.kind == VaultKind::password || m_item.kind == VaultKind::sshKey) && !linkCandidates().isEmpty();
}

QList<SSHConnection> VaultInspectorView::linkCandidates() const
{
    QList<SSHConnection> candidates;
    for (const SSHConnection& connection : m_connections.connections())
        if (isLinkCandidate(connection)) candidates.append(connection);
    return candidates;
}

// Just SSH connections qualify, and one that already has this entry as its password or its key is
// left out.
bool VaultInspectorView::isLinkCandidate(const SSHConnection& connection) const
{
    return connection.proto == ConnectionProtocol::ssh && connection.vaultPasswordId != m_item.id
        && connection.vaultKeyId != m_item.id;
}

// The last argument tells the store whether the entry is linked as a key or as a password; canLink
// lets no other kind get this far.
void VaultInspectorView::link(const SSHConnection& connection)
{
    m_connections.linkVaultItem(m_item.id, connection.id, m_item.kind == VaultKind::sshKey);
    rebuildSoon();
}

// Switches to the connections tab before opening, so the new session comes up with its sidebar in
// view.
void VaultInspectorView::openConnection(const SSHConnection& connection)
{
    if (!m_state) return;
    m_state->setSidebarTab(AppState::SidebarTab::connections);
    m_state->open(connection);
}

// --- For the host ---------------------------------------------------------------------

QAbstractButton* VaultInspectorView::button(const QString& text) const
{
    if (!m_content) return nullptr;
    for (QAbstractButton* button : m_content->findChildren<QAbstractButton*>())
        if (QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == text
            || button->accessibleName() == text)
            return button;
    return nullptr;
}

QStringList VaultInspectorView::shownTexts() const
{
    QStringList texts;
    if (!m_content) return texts;
    for (QWidget* child : m_content->findChildren<QWidget*>()) {
        // Visibility is asked relative to the content, so the texts are also listed while the
        // inspector itself isn't on screen.
        if (!child->isVisibleTo(m_content)) continue;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            // Labels that hold a pixmap have no text and are skipped.
            if (!label->text().isEmpty()) texts.append(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            texts.append(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
        }
    }
    return texts;
}

} // namespace vorel

namespace vorel {

// Null when no sheet has been opened or the last one has closed and deleted itself.
RevealSecretSheet* VaultInspectorView::revealSheet() const
{
    return m_sheet.data();
}

} // namespace vorel
