#pragma once

#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vorel {

class AppState;
class ConnectionStore;
class RevealSecretSheet;
class InspectorTOTPCard;
class VaultStore;
struct VaultRevealResult;

// The detail pane of one vault entry: its details, the secret card (copy,
// reveal, type into the selected session, open the site and sign in), the
// live one-time code, the SSH public key, the dates with the rotation
// reminder, and the connections that use it. It never draws the secret; a
// revealed secret is shown only in the reveal sheet. Every text that comes
// from outside is shown as plain text.
//
// The host hands it the entry again whenever the store changes (setItem).
// Answers that arrive after the pane is gone are dropped: every completion is
// tied to the pane, and the session to type into is held weakly.
class VaultInspectorView : public QScrollArea {
    Q_OBJECT

public:
    using EditAction = std::function<void(const VaultItem&)>;

    // The store, state and connections outlive the pane.
    VaultInspectorView(VaultStore& vault, AppState& state, ConnectionStore& connections, const VaultItem& item,
                       EditAction onEdit, QWidget* parent = nullptr);
    ~VaultInspectorView() override;

    void setItem(const VaultItem& item);
    const VaultItem& item() const { return m_item; }

    // --- Texts of the details --------------------------------------------
    // The group path's levels joined by " › ".
    static QString groupTitle(const QString& group);
    // "Password", "Private key", "Token", "Secure note".
    static QString secretLabel(VaultKind kind);

    // --- Secret card ------------------------------------------------------
    void close();
    // Plain copy, no timer, no toast (user names, addresses, key lines).
    static void copyText(const QString& value);
    void copySecret();
    void reveal();
    bool canType() const;
    void typeIntoTerminal();
    // A keyring error or refusal of the last action, shown under the secret
    // card; empty when there is none.
    QString message() const;
    const std::optional<QString>& revealedSecret() const { return m_revealedSecret; }
    RevealSecretSheet* revealSheet() const { return m_sheet; }

    // --- Open and sign in -------------------------------------------------
    // A password entry whose address is http or https (or has no scheme)
    // and gives a host.
    static bool canOpenAndSignIn(const VaultItem& item);
    void openAndSignInAction();
    void openAndSignIn(const QString& host, const VaultItem& item);
    // The address opened for the entry: its url trimmed, "https://" in front
    // when it has no scheme, else https with the host alone; nothing when no
    // http or https address can be made.
    static std::optional<QUrl> signInUrl(const VaultItem& item, const QString& host);

    // --- Public key -------------------------------------------------------
    bool showPublicKey() const { return m_showPublicKey; }
    void togglePublicKey();
    void copyPublicKey();
    // Shown while a session that takes typing is selected.
    bool canSendToAuthorizedKeys() const;
    void sendToAuthorizedKeys();
    // The shell command that appends the line to ~/.ssh/authorized_keys
    // under any login shell; nothing when the line is not one public key
    // with a printable comment.
    static std::optional<QString> authorizedKeysCommand(const QString& publicKeyLine);

    // --- Dates, rotation and usage ----------------------------------------
    static const QList<std::pair<QString, int>>& rotationChoices();
    int rotationSelection() const;
    void setRotation(int days);
    // Due when rotationDays is at least 1 and the secret is at least that
    // many calendar days old.
    static bool rotationDue(const VaultItem& item, const QDateTime& now);
    // The texts of the dates card's values.
    QString secretChangedText() const;
    QString lastUsedText() const;
    QList<SSHConnection> usedBy() const;
    bool canLink() const;
    QList<SSHConnection> linkCandidates() const;
    bool isLinkCandidate(const SSHConnection& connection) const;
    void link(const SSHConnection& connection);
    void openConnection(const SSHConnection& connection);

    // The two-factor card (null without one).
    InspectorTOTPCard* totpCard() const { return m_totpCard; }
    // Why "Send to authorized_keys" sent nothing; empty when it sent.
    QString publicKeyMessage() const { return m_publicKeyMessage; }

    // A button of the pane by its text (null when not shown), for the host.
    QAbstractButton* button(const QString& text) const;
    // Every text the pane shows now, top to bottom.
    QStringList shownTexts() const;

private:
    void rebuild();
    void rebuildSoon();
    QWidget* detailsBlock();
    QWidget* secretCard();
    QWidget* publicKeyCard();
    QWidget* datesCard();
    QWidget* usageCard();
    QWidget* detailRow(const QString& label, const QString& value);
    void setMessage(const QString& text);
    void showSheet(const QString& secret);
    void reportFailure(const VaultRevealResult& result);

    QPointer<VaultStore> m_vault;
    QPointer<AppState> m_state;
    ConnectionStore& m_connections;
    VaultItem m_item;
    EditAction m_onEdit;
    std::optional<QString> m_revealedSecret;
    bool m_showPublicKey = false;
    std::optional<QString> m_publicKeyError;
    QString m_message;
    QString m_publicKeyMessage;
    bool m_rebuildQueued = false;
    QPointer<RevealSecretSheet> m_sheet;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    InspectorTOTPCard* m_totpCard = nullptr;
};

} // namespace vorel
