/*
 * Checks a login password in a separate process and reports the outcome through a callback.
 * authenticate() asks missing() whether a check can be made, then gives the request and its
 * password to Checks::start(), which launches a process or queues the request. The answer is
 * posted through the event loop to finished(), which frees the place, launches what waits and then
 * calls the asker. Running and waiting requests draw ids from one counter, so an id names one
 * request wherever it stands. The two containers have no lock and rely on being used from one
 * thread.
 */
#include "Core/SystemAuthenticator.h"

#include "Core/Log.h"
#include "Core/PamCheckProcess.h"
#include "Core/QueuedCall.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <map>
#include <string>

#include <strings.h>

namespace vorel {

namespace {

// clear() only resets the length, so the bytes are overwritten first, with explicit_bzero because
// an ordinary memset before it could be optimised away.
void wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// A value outside the enumerators also ends as unavailable, so nothing but an explicit
// authenticated answer counts as success.
SystemAuthResult resultOf(PamCheckResult result)
{
    switch (result) {
    case PamCheckResult::authenticated:
        return SystemAuthResult::authenticated;
    case PamCheckResult::refused:
        return SystemAuthResult::refused;
    case PamCheckResult::unavailable:
        break;
    }
    return SystemAuthResult::unavailable;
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

// The checks of one authenticator, on its thread: those whose process exists
// (running, or given up and not yet gone), and those waiting for a place.
class SystemAuthenticator::Checks final : public QObject {
public:
    // The QPointer turns null when the context is destroyed, so it is tested just before `done` is
    // called. A request made with a null context is therefore never answered.
    struct Request {
        QString reason;
        QPointer<QObject> context;
        std::function<void(SystemAuthResult)> done;
    };

    Checks(QString program, QStringList arguments)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
    {
    }

    // The processes still running are asked to end as they go.
    ~Checks() override
    {
        for (Waiting& waiting : m_waiting)
            wipe(waiting.password);
    }

    void start(Request request, std::string password)
    {
        // The id is taken before connecting because the lambda has to name this request whether it
        // is later running or waiting.
        const quint64 id = m_nextId++;
        QMetaObject::Connection gone;
        if (request.context)
            gone = connect(request.context.data(), &QObject::destroyed, this, [this, id] { giveUp(id); });
        // Given-up checks still count here until they finish: with four entries in m_running, even
        // if all are given up, a fifth request waits.
        if (int(m_running.size()) < maxChecksAtOnce) {
            launch(id, std::move(request), gone, password);
            // launch() only borrows the password, so this copy is wiped here whether or not a
            // process was started.
            wipe(password);
            return;
        }
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): waits, %2 checks are still running")
                                        .arg(request.reason)
                                        .arg(m_running.size()));
        m_waiting.push_back({id, std::move(request), gone, std::move(password)});
    }

    // Answers later from this thread's event loop, never inside the call.
    void answerLater(Request request, SystemAuthResult result)
    {
        // The context is tested when the queued call runs, since the asker may go between the
        // request and its answer.
        queueOnMainThread(this, [request = std::move(request), result] {
            if (request.context && request.done)
                request.done(result);
        });
    }

private:
    // An entry outlives its asker: giveUp() only marks it, and finished() removes it, so the
    // process keeps its place until then.
    struct Running {
        Request request;
        QMetaObject::Connection gone;
        std::unique_ptr<PamCheckProcess> process;
        bool givenUp = false;
    };
    // Holds the password until its turn comes; launching, giving up and destruction each wipe it.
    struct Waiting {
        quint64 id;
        Request request;
        QMetaObject::Connection gone;
        std::string password;
    };

    void launch(quint64 id, Request request, QMetaObject::Connection gone, const std::string& password)
    {
        QString error;
        std::unique_ptr<PamCheckProcess> process = PamCheckProcess::start(
            m_program, m_arguments, password,
            [this, id](PamCheckAnswer answer) {
                // From the event loop, where the process object may go; not
                // inside its own notification.
                QMetaObject::invokeMethod(
                    this, [this, id, answer = std::move(answer)] { finished(id, answer); }, Qt::QueuedConnection);
            },
            error);
        if (!process) {
            // A failed start leaves no entry under this id, so the context's end has nothing to
            // give up.
            disconnect(gone);
            log::write(log::Tag::vorel,
                       QStringLiteral("System authentication (%1): unavailable (%2)").arg(request.reason, error));
            answerLater(std::move(request), SystemAuthResult::unavailable);
            return;
        }
        // The answer is delivered through a queued call, so this entry is in place before
        // finished() looks for it.
        m_running.emplace(id, Running{std::move(request), gone, std::move(process)});
    }

    // The asker has gone: a running check is ended (its place is free once
    // the process is gone), a waiting one is dropped.
    void giveUp(quint64 id)
    {
        if (auto found = m_running.find(id); found != m_running.end()) {
            Running& running = found->second;
            if (running.givenUp)
                return;
            running.givenUp = true;
            running.process->end();
            log::write(log::Tag::vorel,
                       QStringLiteral("System authentication (%1): given up, its check is ended").arg(running.request.reason));
            return;
        }
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->id == id) {
                // Wiped before the erase, which would free the string without overwriting it.
                wipe(it->password);
                m_waiting.erase(it);
                return;
            }
        }
    }

    // The order matters: the entry is removed first to free its place, and the callback comes
    // last, so no member is read after it and it may ask for another check.
    void finished(quint64 id, const PamCheckAnswer& answer)
    {
        auto found = m_running.find(id);
        if (found == m_running.end())
            return;
        // Moved out so that the request and the process object last until this function returns,
        // after the map entry has gone.
        Running running = std::move(found->second);
        m_running.erase(found);
        disconnect(running.gone);
        const SystemAuthResult result = resultOf(answer.result);
        if (!running.givenUp) {
            QString line = QStringLiteral("System authentication (%1): %2")
                               .arg(running.request.reason, systemAuthResultName(result));
            if (!answer.note.empty())
                line += QStringLiteral(" (%1)").arg(QString::fromStdString(answer.note));
            log::write(log::Tag::vorel, line);
        }
        // Requests already in line go before one the callback may make: with four running and one
        // waiting, the waiting one takes the freed place and the new one queues.
        startWaiting();
        if (!running.givenUp && running.request.context && running.request.done)
            running.request.done(result);
    }

    // Fills the free places in order.
    void startWaiting()
    {
        // A failed launch takes no place, so the loop goes on: with three running and two waiting,
        // if the first fails to start, the second is tried at once.
        while (int(m_running.size()) < maxChecksAtOnce && !m_waiting.empty()) {
            Waiting next = std::move(m_waiting.front());
            m_waiting.pop_front();
            launch(next.id, std::move(next.request), next.gone, next.password);
            wipe(next.password);
        }
    }

    const QString m_program;
    const QStringList m_arguments;
    std::map<quint64, Running> m_running;
    std::deque<Waiting> m_waiting;
    // Ids are not reused, so a late answer cannot match a newer request.
    quint64 m_nextId = 1;
};

SystemAuthenticator::SystemAuthenticator(QString serviceFolder, QString serviceName)
    : m_program(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(programName))
    , m_serviceFolder(std::move(serviceFolder))
    , m_serviceName(std::move(serviceName))
{
    QStringList arguments{m_serviceName};
    if (!m_serviceFolder.isEmpty())
        arguments.append(m_serviceFolder);
    // Made on the constructing thread, which as a QObject it then belongs to, so queued answers
    // arrive there.
    m_checks = std::make_unique<Checks>(m_program, std::move(arguments));
}

// Defaulted here, where Checks is a complete type, as unique_ptr needs to delete it.
SystemAuthenticator::~SystemAuthenticator() = default;

bool SystemAuthenticator::isSetUp() const
{
    return missing().isEmpty();
}

// Looks at the file system on each call, so a service installed while the application runs is
// found by the next attempt. A folder given to the constructor is the only one looked in.
QString SystemAuthenticator::missing() const
{
    if (!QFileInfo(m_program).isExecutable())
        return QStringLiteral("no program %1").arg(m_program);
    const QString noService = QStringLiteral("no PAM service \"%1\"").arg(m_serviceName);
    if (!m_serviceFolder.isEmpty())
        return QFileInfo(m_serviceFolder + QLatin1Char('/') + m_serviceName).isFile() ? QString() : noService;
    // pam_wrapper, preloaded to run Vorel against a test PAM service, sends
    // pam_start to a folder of its own alone, and names it here (the check
    // program inherits it with the environment).
    const QString wrapped = qEnvironmentVariable("PAM_WRAPPER_RUNTIME_DIR");
    if (!wrapped.isEmpty())
        return QFileInfo(wrapped + QLatin1Char('/') + m_serviceName).isFile() ? QString() : noService;
    for (const char* folder : {"/etc/pam.d/", "/usr/lib/pam.d/"}) {
        if (QFileInfo(QLatin1String(folder) + m_serviceName).isFile())
            return {};
    }
    return noService;
}

void SystemAuthenticator::authenticate(const QString& reason, const QString& password, QObject* context,
                                       std::function<void(SystemAuthResult)> done)
{
    Checks::Request request{reason, QPointer<QObject>(context), std::move(done)};
    if (const QString lacking = missing(); !lacking.isEmpty()) {
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): unavailable, %2").arg(reason, lacking));
        m_checks->answerLater(std::move(request), SystemAuthResult::unavailable);
        return;
    }
    QByteArray utf8 = password.toUtf8();
    std::string text(utf8.constData(), size_t(utf8.size()));
    // The array is the sole owner of its buffer, so data() does not detach and the overwrite
    // reaches the bytes just copied.
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    // The limit counts UTF-8 bytes, not characters: "é" counts as two.
    if (text.size() > pamCheckMaxPasswordBytes) {
        // No account's password is that long; PAM would not take it.
        wipe(text);
        log::write(log::Tag::vorel, QStringLiteral("System authentication (%1): refused (the password is too long)")
                                        .arg(reason));
        m_checks->answerLater(std::move(request), SystemAuthResult::refused);
        return;
    }
    m_checks->start(std::move(request), std::move(text));
}

} // namespace vorel
