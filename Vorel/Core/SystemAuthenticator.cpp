#include "Core/SystemAuthenticator.h"

#include "Core/Log.h"
#include "Core/PamPasswordCheck.h"
#include "Core/QueuedCall.h"

#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <strings.h>

namespace vorel {

namespace {

void wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

QString systemAuthResultName(SystemAuthResult result)
{
    switch (result) {
    case SystemAuthResult::authenticated:
        return QStringLiteral("authenticated");
    case SystemAuthResult::refused:
        return QStringLiteral("refused");
    case SystemAuthResult::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

// What the authenticator and its checks' threads share: where a check's
// answer goes, as long as there is anyone to give it to. The lock makes
// handing an answer over and the authenticator's end exclude each other, so a
// thread never posts to an object that is going, nor past the application.
struct SystemAuthenticator::Link {
    std::mutex mutex;
    Checks* receiver = nullptr;

    // A check's thread, as its last step.
    void hand(quint64 id, PamCheckOutcome outcome);

    void close()
    {
        std::lock_guard lock(mutex);
        receiver = nullptr;
    }
};

// The checks of one authenticator, on its thread: those running, each on a
// thread of its own, and those waiting for a free place.
class SystemAuthenticator::Checks final : public QObject {
public:
    struct Request {
        QString reason;
        QPointer<QObject> context;
        std::function<void(SystemAuthResult)> done;
    };

    Checks(PamPasswordCheck pam, std::shared_ptr<Link> link)
        : m_pam(std::move(pam))
        , m_link(std::move(link))
    {
    }

    ~Checks() override
    {
        for (Waiting& waiting : m_waiting)
            wipe(waiting.password);
        // A thread that has handed its answer over is all but done; one still
        // inside PAM may never come back and is left to end on its own.
        for (auto& [id, running] : m_running) {
            if (running.ended->load())
                running.thread.join();
            else
                running.thread.detach();
        }
    }

    void start(Request request, std::string password)
    {
        const quint64 id = m_nextId++;
        if (int(m_running.size()) < maxChecksAtOnce) {
            launch(id, std::move(request), std::move(password));
            return;
        }
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): waits, %2 checks are still running")
                                        .arg(request.reason)
                                        .arg(m_running.size()));
        m_waiting.push_back({std::move(request), std::move(password)});
    }

    // Answers later from this thread's event loop, never inside the call.
    void answerLater(Request request, SystemAuthResult result)
    {
        queueOnMainThread(this, [request = std::move(request), result] {
            if (request.context && request.done)
                request.done(result);
        });
    }

    void finished(quint64 id, const PamCheckOutcome& outcome)
    {
        auto found = m_running.find(id);
        if (found == m_running.end())
            return;
        Running running = std::move(found->second);
        m_running.erase(found);
        running.thread.join();
        QString line = QStringLiteral("System authentication (%1): %2")
                           .arg(running.request.reason, systemAuthResultName(outcome.result));
        if (!outcome.note.empty())
            line += QStringLiteral(" (%1)").arg(QString::fromStdString(outcome.note));
        log::write(log::Tag::vorel, line);
        startWaiting();
        if (running.request.context && running.request.done)
            running.request.done(outcome.result);
    }

private:
    struct Running {
        Request request;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    struct Waiting {
        Request request;
        std::string password;
    };

    void launch(quint64 id, Request request, std::string password)
    {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
        try {
            // The thread owns its copy of the check and the password, and
            // shares only the link and its end flag.
            thread = std::thread([pam = m_pam, password = std::move(password), link = m_link, ended, id]() mutable {
                PamCheckOutcome outcome = pam.run(PamPasswordCheck::currentUserName(), password);
                wipe(password);
                link->hand(id, std::move(outcome));
                ended->store(true);
            });
        } catch (const std::system_error& error) {
            log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): no thread for the check: %2")
                                            .arg(request.reason, QString::fromLocal8Bit(error.what())));
            answerLater(std::move(request), SystemAuthResult::unavailable);
            return;
        }
        m_running.emplace(id, Running{std::move(request), std::move(thread), std::move(ended)});
    }

    // Fills the free places in order; a check whose asker has gone is not made.
    void startWaiting()
    {
        while (int(m_running.size()) < maxChecksAtOnce && !m_waiting.empty()) {
            Waiting next = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (next.request.context)
                launch(m_nextId++, std::move(next.request), std::move(next.password));
            wipe(next.password);
        }
    }

    const PamPasswordCheck m_pam;
    const std::shared_ptr<Link> m_link;
    std::map<quint64, Running> m_running;
    std::deque<Waiting> m_waiting;
    quint64 m_nextId = 1;
};

void SystemAuthenticator::Link::hand(quint64 id, PamCheckOutcome outcome)
{
    std::lock_guard lock(mutex);
    if (!receiver)
        return;
    Checks* checks = receiver;
    queueOnMainThread(checks, [checks, id, outcome = std::move(outcome)] { checks->finished(id, outcome); });
}

SystemAuthenticator::SystemAuthenticator(QString serviceFolder, QString serviceName)
    : m_serviceFolder(std::move(serviceFolder))
    , m_serviceName(std::move(serviceName))
    , m_link(std::make_shared<Link>())
    , m_checks(std::make_unique<Checks>(PamPasswordCheck(m_serviceName.toStdString(), m_serviceFolder.toStdString()),
                                        m_link))
{
    m_link->receiver = m_checks.get();
}

SystemAuthenticator::~SystemAuthenticator()
{
    // From here on no check hands anything over; then the checks go.
    m_link->close();
    m_checks.reset();
}

bool SystemAuthenticator::isSetUp() const
{
    if (!m_serviceFolder.isEmpty())
        return QFileInfo(m_serviceFolder + QLatin1Char('/') + m_serviceName).isFile();
    // pam_wrapper, preloaded to run Vorel against a test PAM service, sends
    // pam_start to a folder of its own alone, and names it here.
    const QString wrapped = qEnvironmentVariable("PAM_WRAPPER_RUNTIME_DIR");
    if (!wrapped.isEmpty())
        return QFileInfo(wrapped + QLatin1Char('/') + m_serviceName).isFile();
    for (const char* folder : {"/etc/pam.d/", "/usr/lib/pam.d/"}) {
        if (QFileInfo(QLatin1String(folder) + m_serviceName).isFile())
            return true;
    }
    return false;
}

void SystemAuthenticator::authenticate(const QString& reason, const QString& password, QObject* context,
                                       std::function<void(SystemAuthResult)> done)
{
    Checks::Request request{reason, QPointer<QObject>(context), std::move(done)};
    if (!isSetUp()) {
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): unavailable, no PAM service \"%2\"")
                                        .arg(reason, m_serviceName));
        m_checks->answerLater(std::move(request), SystemAuthResult::unavailable);
        return;
    }
    QByteArray utf8 = password.toUtf8();
    std::string text(utf8.constData(), size_t(utf8.size()));
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    m_checks->start(std::move(request), std::move(text));
}

} // namespace vorel
