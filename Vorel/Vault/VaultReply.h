#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace vorel {

// A caller's completion and the object it belongs to: called at most as long
// as that object lives (always, when the caller gave none). Copies share the
// one completion, so a lambda can carry it to the keyring worker's answer.
template <class Result>
class VaultReply {
public:
    VaultReply(QObject* context, std::function<void(const Result&)> done)
        : m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(done ? std::make_shared<std::function<void(const Result&)>>(std::move(done)) : nullptr)
    {
    }

    void operator()(const Result& result) const
    {
        if (!m_done || (m_hasContext && !m_context)) return;
        (*m_done)(result);
    }

    // From the event loop, after the current call has returned.
    void later(QObject* receiver, Result result) const
    {
        QTimer::singleShot(0, receiver, [reply = *this, result = std::move(result)] { reply(result); });
    }

private:
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    std::shared_ptr<std::function<void(const Result&)>> m_done;
};

} // namespace vorel
