/*
 * Turns the bytes of one browser request into the bytes of its reply. handle() parses the body and
 * dispatch() picks the way by command: some are answered on the calling thread, others run as a
 * step on the main thread while the caller blocks on a PendingReply. Steps that need the user's
 * agreement go through askConsent(), which gives out the secret only after the answer is accepted
 * and the entry is found unchanged. The vault pointer is used only inside main-thread steps.
 */
#include "BrowserBridge/RequestDispatcher.h"

#include "Vault/PasswordGenerator.h"

#include <algorithm>
#include "BrowserBridge/BridgeReply.h"
#include "BrowserBridge/BrowserVault.h"
#include "BrowserBridge/PromptText.h"
#include "BrowserBridge/VaultQueries.h"
#include "Core/MainThread.h"
#include "Core/UserDefaults.h"
#include "Terminal/TerminalTheme.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>

namespace vorel {

namespace {

QJsonObject failure(const char* code)
{
    return BridgeReply::failure(QString::fromLatin1(code));
}

// Channels outside 0 to 1 are clamped, then scaled and rounded: 0.5 gives 127.5, rounded to 128,
// written as "80". The width of 2 with a zero fill keeps small values such as "0A" at two digits.
QString hexColour(const RGBAColor& colour)
{
    const auto channel = [](double value) { return static_cast<int>(std::round(std::clamp(value, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(colour.r), 2, 16, QLatin1Char('0'))
        .arg(channel(colour.g), 2, 16, QLatin1Char('0'))
        .arg(channel(colour.b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A field the user may have edited while the prompt was up: the secret shows
// through the entry's change date.
bool changedMeanwhile(const VaultItem& before, const VaultItem& now)
{
    return before.name != now.name || before.username != now.username || before.url != now.url
           || before.updatedAt != now.updatedAt;
}

} // namespace

RequestDispatcher::RequestDispatcher() : m_limits(Limits{}) {}

RequestDispatcher::RequestDispatcher(Limits limits) : m_limits(limits) {}

void RequestDispatcher::setVault(BrowserVault* vault)
{
    m_vault = vault;
    // handle() tests this flag instead of the pointer, which it leaves to the main thread.
    m_hasVault = vault != nullptr;
}

void RequestDispatcher::setOpenItem(std::function<void(const QUuid&)> openItem)
{
    m_openItem = std::move(openItem);
}

QSet<QString> RequestDispatcher::ignoredDomains()
{
    // Read from the settings at each call, so a changed list applies to the next save request; a
    // list that was never stored counts as empty.
    const QStringList list = UserDefaults::storedStringList(QStringLiteral("vorel.browserIgnoredDomains")).value_or(QStringList());
    return QSet<QString>(list.cbegin(), list.cend());
}

QByteArray RequestDispatcher::handle(const QByteArray& body, const BridgeHandshake& handshake,
                                     const std::shared_ptr<BridgeWaits>& waits)
{
    if (!m_hasVault) return BridgeReply::encode(failure("bad-request"));
    const std::variant<BridgeRequest, QJsonObject> parsed = BridgeRequest::parse(body);
    if (const auto* error = std::get_if<QJsonObject>(&parsed)) return BridgeReply::encode(*error);
    const std::optional<QJsonObject> reply = dispatch(std::get<BridgeRequest>(parsed), handshake.browser, waits);
    // There is no reply when the server stopped during a request without a deadline; the caller
    // then gets an empty array instead of an encoded object.
    return reply ? BridgeReply::encode(*reply) : QByteArray();
}

// Called on the thread that waits for the reply. The steps capture the request and the browser
// name by value, so they stay valid if a step runs after this call has returned, as it can once a
// wait has timed out.
std::optional<QJsonObject> RequestDispatcher::dispatch(const BridgeRequest& request, const QString& browser,
                                                       const std::shared_ptr<BridgeWaits>& waits)
{
    const QJsonObject denied = failure("denied");
    const QJsonObject timeout = failure("timeout");
    switch (request.command()) {
    case BridgeCommand::lookup:
        return runOnMain(waits, [this, request](const Pending& pending) {
            pending->finish(BridgeReply::success(
                {{QStringLiteral("items"), VaultQueries::lookup(m_vault->items(), *request.text("domain"))}}));
        });
    case BridgeCommand::search:
        return runOnMain(waits, [this, request](const Pending& pending) {
            pending->finish(BridgeReply::success(
                {{QStringLiteral("items"), VaultQueries::search(m_vault->items(), *request.text("q"))}}));
        });
    case BridgeCommand::groups:
        return runOnMain(waits, [this](const Pending& pending) {
            QStringList groups = m_vault->allGroups();
            // The browser gets at least one group to choose from, even from a vault without
            // groups.
            if (groups.isEmpty()) groups.append(QStringLiteral("General"));
            pending->finish(BridgeReply::success({{QStringLiteral("groups"), QJsonArray::fromStringList(groups)}}));
        });
    case BridgeCommand::theme:
        return runOnMain(waits, [this](const Pending& pending) { pending->finish(themeReply()); });
    case BridgeCommand::totp:
        return runOnMain(waits, [this, request](const Pending& pending) { totpStep(request, pending); });
    case BridgeCommand::claim:
        return runOnMain(waits, [this, request](const Pending& pending) { claimStep(request, pending); });
    case BridgeCommand::create:
        return runOnMain(waits, [this, request](const Pending& pending) { createStep(request, pending); });
    case BridgeCommand::open: {
        const QUuid id = request.id();
        // Nothing is waited for here, so success does not tell whether the entry exists or a
        // handler is installed.
        runOnMainThread([this, id] {
            if (m_openItem) m_openItem(id);
        });
        return BridgeReply::success();
    }
    case BridgeCommand::generate: return generateReply(request);
    case BridgeCommand::pendingSave: return pendingSaveReply(request);
    // Copy gives the same plain failure for a refusal and for a timeout, where the other consent
    // commands tell the two apart.
    case BridgeCommand::copy:
        return runWithConsent(waits, BridgeReply::plainFailure(), BridgeReply::plainFailure(), m_limits.consent,
                              [this, request, browser](const Pending& pending) { secretStep(request, browser, pending); });
    case BridgeCommand::fill:
    case BridgeCommand::reveal:
        return runWithConsent(waits, denied, timeout, m_limits.consent,
                              [this, request, browser](const Pending& pending) { secretStep(request, browser, pending); });
    case BridgeCommand::update:
        return runWithConsent(waits, denied, timeout, m_limits.consent,
                              [this, request, browser](const Pending& pending) { updateStep(request, browser, pending); });
    case BridgeCommand::remove:
        return runWithConsent(waits, denied, timeout, m_limits.consent,
                              [this, request, browser](const Pending& pending) { deleteStep(request, browser, pending); });
    case BridgeCommand::save: {
        // The domain is reduced to its host first, because the ignored list is compared by host.
        // Both early replies return before the user is asked anything.
        const std::optional<QString> host = VaultQueries::host(*request.text("domain"));
        if (!host) return failure("bad-request");
        if (ignoredDomains().contains(*host)) return failure("ignored");
        // A refusal reads "declined" here instead of "denied", and the wait has its own limit.
        return runWithConsent(waits, failure("declined"), timeout, m_limits.save,
                              [this, request, host = *host, browser](const Pending& pending) {
                                  offerSaveStep(request, host, browser, pending);
                              });
    }
    }
    return failure("bad-request");
}

// Runs step on the main thread and blocks until it finishes the reply. There is no deadline, so
// each path through a step has to end in finish() or refuse(), or the caller waits until the
// server stops.
std::optional<QJsonObject> RequestDispatcher::runOnMain(const std::shared_ptr<BridgeWaits>& waits, Step step)
{
    auto pending = std::make_shared<PendingReply>(waits, failure("bad-request"));
    runOnMainThread([pending, step = std::move(step)] {
        // Skips the work when the wait ended before the main thread got to it.
        if (pending->stillWaiting()) step(pending);
    });
    // The timeout reply can stay empty, since without a deadline it is not returned.
    return pending->wait(std::nullopt, {});
}

QJsonObject RequestDispatcher::runWithConsent(const std::shared_ptr<BridgeWaits>& waits,
                                              const QJsonObject& defaultReply, const QJsonObject& timeoutReply,
                                              std::chrono::milliseconds limit, Step step)
{
    auto pending = std::make_shared<PendingReply>(waits, defaultReply);
    runOnMainThread([pending, step = std::move(step)] {
        if (pending->stillWaiting()) step(pending);
    });
    // The limit starts when the step is handed over, so time the main thread spends on other work
    // counts against it. wait() returns nothing only without a deadline; value_or() just unwraps
    // the result.
    return pending->wait(BridgeWaits::Clock::now() + limit, timeoutReply).value_or(defaultReply);
}

// Asks for the secret of item and calls act with it once the user agrees. The shared pending is
// captured by the callback and so outlives the waiting call. After decide() succeeds the reply
// belongs to this callback, so act must finish it on every path.
void RequestDispatcher::askConsent(const Pending& pending, const VaultItem& item, const QString& reason,
                                   bool allowGrace, std::function<void(const QString&, const VaultItem&)> act)
{
    std::function<void()> withdraw = m_vault->revealSecret(
        item.id, reason, allowGrace, [this, pending, item, act = std::move(act)](std::optional<QString> secret) {
            // Taking the answer and ending the wait exclude each other: an
            // answer that comes after the browser was told "timeout" does nothing.
            if (!pending->decide()) return;
            // The entry is looked up again because it may have been edited or deleted while the
            // prompt was up. If its URL changed meanwhile, the user agreed to something else, and
            // the request is refused. act gets the fresh entry, not the copy from before the
            // prompt.
            const std::optional<VaultItem> current = VaultQueries::find(m_vault->items(), item.id);
            if (!secret || !current || changedMeanwhile(item, *current)) {
                pending->refuse();
                return;
            }
            act(*secret, *current);
        });
    // The wait may have ended while the prompt was being set up; setWithdraw() then takes it away
    // at once.
    pending->setWithdraw(std::move(withdraw));
}

// Serves copy, fill and reveal, which differ in their checks, in the prompt's wording and in what
// goes back. Copy puts the secret on the clipboard through the vault and returns success alone,
// while the other two return the secret in the reply.
void RequestDispatcher::secretStep(const BridgeRequest& request, const QString& browser, const Pending& pending)
{
    const std::optional<VaultItem> item = VaultQueries::find(m_vault->items(), request.id());
    const BridgeCommand command = request.command();
    if (command == BridgeCommand::copy && !item) {
        pending->refuse();
        return;
    }
    const QString domain = request.textOr("domain", {});
    // Only fill is tied to a page: its domain has to match the entry's URL before the user is
    // asked.
    if (!item || (command == BridgeCommand::fill && !VaultQueries::matches(VaultQueries::host(domain), item->url))) {
        pending->finish(failure("not-allowed"));
        return;
    }
    const QString name = promptText(item->name);
    // Where several values are given, one arg() call fills all places in a single pass, so an
    // entry named "%2" is shown as it is and not replaced by the next value.
    QString reason;
    if (command == BridgeCommand::copy)
        reason = QCoreApplication::translate("BrowserBridge", "copy “%1” from the vault into your browser").arg(name);
    else if (command == BridgeCommand::fill)
        reason = QCoreApplication::translate("BrowserBridge", "fill “%1” into %2 in %3")
                     .arg(name, promptText(domain), promptText(browser));
    else
        reason = QCoreApplication::translate("BrowserBridge", "show “%1” in %2").arg(name, promptText(browser));
    askConsent(pending, *item, reason, true, [this, pending, command](const QString& secret, const VaultItem& current) {
        if (command == BridgeCommand::copy) {
            m_vault->copySecretWithTimeout(secret);
            pending->finish(BridgeReply::success());
        } else if (command == BridgeCommand::fill) {
            QJsonObject reply{{QStringLiteral("username"), current.loginIdentity()}, {QStringLiteral("password"), secret}};
            // The key is left out for an entry without one-time codes, not sent as false.
            if (current.hasTOTP) reply.insert(QStringLiteral("hasTOTP"), true);
            pending->finish(BridgeReply::success(reply));
        } else {
            pending->finish(BridgeReply::success({{QStringLiteral("password"), secret}}));
        }
    });
}

// Answers without a consent prompt. The entry must have a one-time code and match the given
// domain, unless the scope is "item", which skips the domain check.
void RequestDispatcher::totpStep(const BridgeRequest& request, const Pending& pending)
{
    const std::optional<VaultItem> item = VaultQueries::find(m_vault->items(), request.id());
    const bool anyDomain = request.textOr("scope", {}) == QLatin1String("item");
    // The order matters: the domain is dereferenced only when the scope does not already make it
    // unnecessary.
    if (!item || !item->hasTOTP
        || (!anyDomain && !VaultQueries::matches(VaultQueries::host(*request.text("domain")), item->url))) {
        pending->finish(failure("not-allowed"));
        return;
    }
    // The callback holds pending by shared pointer and finishes it in both branches, since this
    // request waits without a deadline.
    m_vault->currentTOTP(item->id, [pending](std::optional<BrowserTOTP> code) {
        if (!code) {
            pending->finish(failure("not-allowed"));
            return;
        }
        pending->finish(BridgeReply::success({{QStringLiteral("code"), code->code},
                                              {QStringLiteral("secondsRemaining"), code->secondsRemaining},
                                              {QStringLiteral("period"), code->period}}));
    });
}

QJsonObject RequestDispatcher::themeReply() const
{
    const QString id = UserDefaults::storedString(QStringLiteral("selectedThemeId")).value_or(QStringLiteral("matrix"));
    const TerminalTheme& theme = TerminalTheme::lookup(id);
    const RGBAColor& background = theme.background;
    // Weighted brightness, with green counting most and blue least: pure red gives 0.299 and is
    // dark, pure green gives 0.587 and is light.
    const bool dark = 0.299 * background.r + 0.587 * background.g + 0.114 * background.b < 0.5;
    return BridgeReply::success({{QStringLiteral("id"), theme.id},
                                 {QStringLiteral("name"), theme.name},
                                 {QStringLiteral("background"), hexColour(theme.background)},
                                 {QStringLiteral("foreground"), hexColour(theme.foreground)},
                                 {QStringLiteral("accent"), hexColour(theme.cursor)},
                                 {QStringLiteral("isDark"), dark},
                                 // The application speaks English only.
                                 {QStringLiteral("language"), QStringLiteral("en")}});
}

// Needs neither the vault's entries nor the main thread, so it runs where the request was read.
// Options the request leaves out fall back to 20 characters, all four kinds, and at least one
// digit and one symbol.
QJsonObject RequestDispatcher::generateReply(const BridgeRequest& request)
{
    // Brought into a range an int holds before the generator clamps them to its own.
    const auto count = [&request](const char* key, qint64 fallback) {
        // Clamped as a 64-bit value before the cast: 5000000000 becomes 1000 and -3 becomes 0,
        // where casting first could turn a huge number into an unrelated one.
        return static_cast<int>(std::clamp<qint64>(request.integer(key, fallback), 0, 1000));
    };
    const QString password = generatePassword(count("length", 20), request.boolean("upper", true),
                                              request.boolean("lower", true), request.boolean("digits", true),
                                              request.boolean("symbols", true), count("minDigits", 1),
                                              count("minSymbols", 1));
    return BridgeReply::success({{QStringLiteral("password"), password}});
}

} // namespace vorel
