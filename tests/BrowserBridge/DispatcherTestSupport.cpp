/*
 * Runs a dispatcher call on a second thread while the calling thread keeps Qt's event loop
 * turning, so work queued to the main thread can finish and the reply can come. Consent follows a
 * script: a prompt is recorded first, then approved, refused or held, and a held one keeps its
 * callback until answerHeld takes it.
 */
#include "DispatcherTestSupport.h"

#include "support/VaultWaits.h"
#include "BrowserBridge/BridgeWaits.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <atomic>
#include <thread>

namespace vorel {

std::function<void()> ScriptedConsentVault::revealSecret(const QUuid& id, const QString& reason, bool allowGrace,
                                                         SecretDone done)
{
    if (allowGrace && graceOpen) {
        readSecret(id, std::move(done));
        return {};
    }
    auto prompt = std::make_shared<Prompt>();
    prompt->reason = reason;
    prompt->allowGrace = allowGrace;
    prompt->id = id;
    prompts.push_back(prompt);
    switch (answer) {
    case Answer::approve:
        graceOpen = true;
        readSecret(id, std::move(done));
        return {};
    case Answer::refuse: done(std::nullopt); return {};
    case Answer::hold: prompt->answer = std::move(done); break;
    }
    // Only marks the prompt. The held callback stays in place, so a test can still deliver an
    // answer after the withdrawal.
    return [prompt] { prompt->withdrawn = true; };
}

void ScriptedConsentVault::answerHeld(std::size_t index, bool approve)
{
    const std::shared_ptr<Prompt> prompt = prompts.at(index);
    SecretDone done = std::move(prompt->answer);
    // Empty for a prompt that was approved or refused at once, since only hold stores the
    // callback.
    if (!done) return;
    if (approve) readSecret(prompt->id, std::move(done));
    else done(std::nullopt);
}

QJsonObject request(RequestDispatcher& dispatcher, const QByteArray& body, const QString& browser)
{
    const auto waits = std::make_shared<BridgeWaits>();
    BridgeHandshake handshake;
    handshake.browser = browser;
    QByteArray reply;
    std::atomic<bool> done = false;
    std::thread connection([&] {
        reply = dispatcher.handle(body, handshake, waits);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The thread writes to locals of this function by reference, so it must end before reply is
    // read or the function returns.
    connection.join();
    drainEvents();
    return QJsonDocument::fromJson(reply).object();
}

QJsonObject request(RequestDispatcher& dispatcher, const QJsonObject& body, const QString& browser)
{
    return request(dispatcher, QJsonDocument(body).toJson(QJsonDocument::Compact), browser);
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

VaultItem addEntry(VaultStore& store, const QString& name, const QString& url, const QString& secret, VaultKind kind,
                   const QString& username)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.url = url;
    item.kind = kind;
    item.username = username;
    test::upsertAndWait(store, item, secret);
    // Prefers the store's own copy, so the caller sees the entry as saved; the local item is the
    // fallback.
    for (const VaultItem& saved : store.items())
        if (saved.id == item.id) return saved;
    return item;
}

QString idText(const VaultItem& item)
{
    return item.id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace vorel
