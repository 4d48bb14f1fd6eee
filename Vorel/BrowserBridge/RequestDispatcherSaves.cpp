// The commands that add, change and remove entries, and the sign-in ticket.
#include "BrowserBridge/BridgeReply.h"
#include "BrowserBridge/BrowserVault.h"
#include "BrowserBridge/PromptText.h"
#include "BrowserBridge/RequestDispatcher.h"
#include "BrowserBridge/VaultQueries.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Core/UserDefaults.h"

#include <QCoreApplication>
#include <QSet>

namespace vorel {

namespace {

QJsonObject saveFailure(const char* code)
{
    return BridgeReply::failure(QString::fromLatin1(code));
}

// Upper case without braces, the same form that VaultQueries::summary gives, so an id reads alike
// in every reply that carries one: "{ab12...}" becomes "AB12...".
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The text fields a browser may change: a name or group only when not blank,
// a user name or address also to empty.
VaultItem withFields(const BridgeRequest& request, VaultItem item)
{
    // A field missing from the request leaves the entry's value alone. A name of two spaces is
    // ignored, and " Mail " is stored as "Mail". The item is a copy, so the vault changes only
    // when the result is passed to upsert.
    if (const auto name = request.text("name"); name && !trimmedSpacesAndTabs(*name).isEmpty())
        item.name = trimmedSpacesAndTabs(*name);
    if (const auto username = request.text("username")) item.username = *username;
    if (const auto url = request.text("url")) item.url = *url;
    if (const auto group = request.text("group"); group && !group->isEmpty()) item.group = *group;
    return item;
}

} // namespace

// Stores the entry first and sets the one-time-code seed only from that write's callback, so a
// refused write leaves no seed behind. The request must carry a name and a password, because both
// are dereferenced without a test.
void RequestDispatcher::createStep(const BridgeRequest& request, const Pending& pending)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.kind = VaultKind::password;
    item.name = trimmedSpacesAndTabs(*request.text("name"));
    item.username = request.textOr("username", {});
    item.url = request.textOr("url", {});
    item.group = request.textOr("group", QStringLiteral("General"));
    const std::optional<QString> totp = request.text("totp");
    m_vault->upsert(item, *request.text("password"), false, [this, pending, id = item.id, totp](bool saved) {
        // The keyring refused the secret: nothing was stored.
        if (!saved) {
            pending->finish(saveFailure("bad-request"));
            return;
        }
        const QJsonObject reply = BridgeReply::success({{QStringLiteral("id"), idText(id)}});
        const QString seed = totp ? totp->trimmed() : QString();
        if (seed.isEmpty()) {
            pending->finish(reply);
            return;
        }
        // A seed that yields no code is dropped without telling the browser.
        m_vault->setTOTPIfValid(seed, id, [pending, reply](bool) { pending->finish(reply); });
    });
}

// Changes to the name, user name or group alone are written directly; a new password or a
// different address goes through askConsent first. Sending the stored address again does not count
// as a move.
void RequestDispatcher::updateStep(const BridgeRequest& request, const QString& browser, const Pending& pending)
{
    const std::optional<VaultItem> item = VaultQueries::find(m_vault->items(), request.id());
    if (!item) {
        pending->finish(saveFailure("not-allowed"));
        return;
    }
    const QString password = request.textOr("password", {});
    const std::optional<QString> url = request.text("url");
    // The address decides where "fill" may send the password, so moving it
    // needs the user's word as much as a new password does.
    const bool moves = url && *url != item->url;
    // The last step of both paths. It holds pending as a shared pointer, so the reply object lives
    // on after this method returns, until the write reports back.
    const auto save = [this, pending, password](const VaultItem& entry) {
        m_vault->upsert(entry, password, false,
                        [pending](bool saved) { saved ? pending->finish(BridgeReply::success()) : pending->refuse(); });
    };
    if (password.isEmpty() && !moves) {
        // No prompt is shown on this path, so decide() is the gate instead: when it returns false,
        // nothing is written.
        if (pending->decide()) save(withFields(request, *item));
        return;
    }
    const QString name = promptText(item->name);
    // All arguments go into one arg call and are filled in together, so an entry named "Plan %2"
    // keeps its "%2" instead of having the browser's name put there.
    QString reason;
    if (password.isEmpty())
        reason = QCoreApplication::translate("BrowserBridge", "change the address of “%1” to %2, asked by %3")
                     .arg(name, promptText(*url), promptText(browser));
    else if (moves)
        reason = QCoreApplication::translate("BrowserBridge",
                                             "update “%1” with the password from %2 and change its address to %3")
                     .arg(name, promptText(browser), promptText(*url));
    else
        reason = QCoreApplication::translate("BrowserBridge", "update “%1” with the password from %2")
                     .arg(name, promptText(browser));
    askConsent(pending, *item, reason, false,
               [this, pending, request, password, save](const QString& secret, const VaultItem& current) {
                   // The new fields go onto the entry as it is after the prompt, not onto the copy
                   // found before it, so other edits made in the meantime are kept.
                   const VaultItem entry = withFields(request, current);
                   if (password.isEmpty()) {
                       save(entry);
                       return;
                   }
                   // The replaced password goes into the history first; when
                   // that cannot be written it is not replaced.
                   m_vault->pushHistory(secret, current.id, [pending, save, entry](bool kept) {
                       kept ? save(entry) : pending->refuse();
                   });
               });
}

// The secret that askConsent hands over is ignored; the prompt serves only as the user's yes. An
// unknown id and a failed removal get the same "not-allowed".
void RequestDispatcher::deleteStep(const BridgeRequest& request, const QString& browser, const Pending& pending)
{
    const std::optional<VaultItem> item = VaultQueries::find(m_vault->items(), request.id());
    if (!item) {
        pending->finish(saveFailure("not-allowed"));
        return;
    }
    const QString reason = QCoreApplication::translate("BrowserBridge", "delete “%1” from the vault, asked by %2")
                               .arg(promptText(item->name), promptText(browser));
    askConsent(pending, *item, reason, false, [this, pending](const QString&, const VaultItem& current) {
        m_vault->remove(current.id, [pending](bool removed) {
            pending->finish(removed ? BridgeReply::success() : saveFailure("not-allowed"));
        });
    });
}

// Only peeks, so the parked save is still there for offerSaveStep to take. The reply names the
// host and user name but leaves the password out. A missing domain, one without a host and a host
// with nothing parked all give a success with pending false.
QJsonObject RequestDispatcher::pendingSaveReply(const BridgeRequest& request)
{
    const std::optional<QString> domain = request.text("domain");
    const std::optional<QString> host = domain ? VaultQueries::host(*domain) : std::nullopt;
    const std::optional<ParkedSave> parked = host ? m_parked.peek(*host) : std::nullopt;
    if (!parked) return BridgeReply::success({{QStringLiteral("pending"), false}});
    return BridgeReply::success({{QStringLiteral("pending"), true},
                                 {QStringLiteral("host"), *host},
                                 {QStringLiteral("username"), parked->username}});
}

// With no matching entry this takes two requests: the first parks the login and answers
// "needs-consent", the second brings consent "save" or "never" and settles it. With a matching
// entry, the sent password is compared with the stored one and replaces it only after a prompt.
void RequestDispatcher::offerSaveStep(const BridgeRequest& request, const QString& host, const QString& browser,
                                      const Pending& pending)
{
    const QString username = request.textOr("username", {});
    const QString password = request.textOr("password", {});
    const QString consent = request.textOr("consent", {});
    // Expiry is otherwise applied only when the same host asks again.
    m_parked.sweep();
    std::optional<VaultItem> existing;
    for (const VaultItem& item : m_vault->items()) {
        // The first match in vault order wins. For host "login.example.com" an entry for
        // "example.com" matches, and user names "Ann" and "ann" are equal. Without a user name,
        // the first entry for the host is taken.
        if (VaultQueries::matches(host, item.url)
            && (username.isEmpty() || item.username.compare(username, Qt::CaseInsensitive) == 0)) {
            existing = item;
            break;
        }
    }
    if (!existing) {
        if (consent == QLatin1String("save")) {
            // The user name and password stored below come from the parked copy, not from this
            // request. Taking it out also means that a second "save" cannot store the same parked
            // login again.
            const std::optional<ParkedSave> parked = m_parked.take(host);
            if (!parked) {
                pending->finish(saveFailure("expired"));
                return;
            }
            VaultItem item;
            item.id = QUuid::createUuid();
            item.name = host;
            item.url = host;
            item.username = parked->username;
            item.group = QStringLiteral("General");
            // parked is captured by value because it has already left m_parked; a failed write can
            // then put it back with its original time.
            m_vault->upsert(item, parked->password, false, [this, pending, host, parked](bool saved) {
                if (saved) {
                    pending->finish(BridgeReply::success({{QStringLiteral("action"), QStringLiteral("saved")}}));
                    return;
                }
                m_parked.park(host, *parked); // nothing lost: the browser may offer it again
                pending->refuse();
            });
        } else if (consent == QLatin1String("never")) {
            // Called only to drop the parked login; the result is not needed.
            m_parked.take(host);
            QSet<QString> ignored = ignoredDomains();
            ignored.insert(host);
            UserDefaults::setValue(QStringLiteral("vorel.browserIgnoredDomains"), QStringList(ignored.cbegin(), ignored.cend()));
            pending->finish(saveFailure("ignored"));
        } else {
            // The host is the key under which pendingSaveReply and a later "save" find this login.
            // The failure code below means that the question is still open, not that something
            // went wrong.
            m_parked.park(host, {username, password, QDateTime::currentDateTimeUtc()});
            QJsonObject reply = saveFailure("needs-consent");
            reply.insert(QStringLiteral("host"), host);
            reply.insert(QStringLiteral("username"), username);
            pending->finish(reply);
        }
        return;
    }
    // Reading the stored password first lets an unchanged one end in "already-saved" without
    // disturbing the user. The consent field plays no part on this path; askConsent decides.
    m_vault->readSecret(existing->id, [this, pending, existing, password, browser](std::optional<QString> stored) {
        // The read is asynchronous, so the connection may have stopped waiting by now, and a
        // prompt would have nobody left to answer.
        if (!pending->stillWaiting()) return;
        // A failed read cannot show that the passwords are equal, so it goes on to the prompt.
        if (stored && *stored == password) {
            pending->finish(saveFailure("already-saved"));
            return;
        }
        const QString reason = QCoreApplication::translate("BrowserBridge", "update “%1” with the password from %2")
                                   .arg(promptText(existing->name), promptText(browser));
        askConsent(pending, *existing, reason, false,
                   [this, pending, password](const QString& secret, const VaultItem& current) {
                       // The order is the same as in updateStep: if the old password cannot be
                       // kept in the history, the request is refused before the entry is written.
                       m_vault->pushHistory(secret, current.id, [this, pending, password, current](bool kept) {
                           if (!kept) {
                               pending->refuse();
                               return;
                           }
                           m_vault->upsert(current, password, false, [pending](bool saved) {
                               saved ? pending->finish(BridgeReply::success(
                                           {{QStringLiteral("action"), QStringLiteral("updated")}}))
                                     : pending->refuse();
                           });
                       });
                   });
    });
}

// Hands out a login without a consent prompt; an unexpired ticket for the request's host stands in
// for it. The ticket is checked before the secret is read and again afterwards. The request must
// carry a domain.
void RequestDispatcher::claimStep(const BridgeRequest& request, const Pending& pending)
{
    const auto usable = [this](const QString& requestHost) {
        return m_ticket && m_ticket->expires > QDateTime::currentDateTimeUtc()
               && (requestHost == m_ticket->host || requestHost.endsWith(QLatin1Char('.') + m_ticket->host));
    };
    const std::optional<QString> host = VaultQueries::host(*request.text("domain"));
    // usable must come before m_ticket->itemId is read, since it proves that there is a ticket.
    const std::optional<VaultItem> item
        = host && usable(*host) ? VaultQueries::find(m_vault->items(), m_ticket->itemId) : std::nullopt;
    if (!item) {
        pending->finish(saveFailure("no-ticket"));
        return;
    }
    m_vault->readSecret(item->id, [this, pending, usable, host = *host, item = *item](std::optional<QString> secret) {
        // The ticket may have been used or replaced while the secret was read.
        if (!secret || !usable(host) || m_ticket->itemId != item.id) {
            pending->finish(saveFailure("no-ticket"));
            return;
        }
        // Cleared only once the secret is in hand: a failed read leaves the ticket for another
        // try, while a successful claim uses it up.
        m_ticket.reset();
        m_vault->markUsed(item.id);
        QJsonObject reply{{QStringLiteral("username"), item.loginIdentity()},
                          {QStringLiteral("password"), *secret},
                          {QStringLiteral("submit"), true}};
        if (item.hasTOTP) {
            reply.insert(QStringLiteral("hasTOTP"), true);
            reply.insert(QStringLiteral("id"), idText(item.id));
        }
        pending->finish(BridgeReply::success(reply));
    });
}

} // namespace vorel
