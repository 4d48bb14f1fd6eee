/*
 * Maps session ids to chat models, filling the map on demand and pruning it whenever the
 * application state reports a change in its sessions. Signal connections made along with each
 * model carry shell state to it and mirror the input text both ways, so later lookups only return
 * the pointer.
 */
#include "State/AssistantConversations.h"

#include "Assistant/AIChatModel.h"
#include "State/AppState.h"

namespace vorel {

AssistantConversations::AssistantConversations(AppState& state, VorelGateway& gateway, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_gateway(gateway)
    , m_window(std::make_unique<AIChatModel>(gateway, state.keyring()))
{
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::sessions) forgetClosedSessions();
    });
}

AssistantConversations::~AssistantConversations() = default;

AIChatModel* AssistantConversations::existing(const QUuid& sessionId) const
{
    // An unknown id yields a null pointer and adds no entry.
    return m_sessions.value(sessionId);
}

AIChatModel& AssistantConversations::current()
{
    if (const auto session = m_state.selectedSession()) return forSession(session);
    return *m_window;
}

AIChatModel& AssistantConversations::forSession(const std::shared_ptr<TerminalSession>& session)
{
    if (AIChatModel* model = m_sessions.value(session->id())) return *model;
    auto* model = new AIChatModel(m_gateway, m_state.keyring(), this);
    // Held weakly through the session's own count: the conversation never
    // keeps a closed session alive.
    model->setOwner(std::shared_ptr<AssistantTarget>(session, static_cast<AssistantTarget*>(session.get())));
    // Copied before the connections below exist, so this first set isn't echoed back to the
    // session.
    model->setInput(session->assistantInput());
    m_sessions.insert(session->id(), model);
    // The lambdas capture a plain pointer because a shared one would keep the session alive; Qt
    // drops these connections when either end is destroyed.
    TerminalSession* raw = session.get();
    connect(raw, &TerminalSession::shellStateChanged, model, &AIChatModel::shellStateChanged);
    connect(raw, &TerminalSession::changed, model, [model, raw](TerminalSession::Field field) {
        if (field == TerminalSession::Field::state) model->shellStateChanged();
        // A request asked from the terminal ("Ask Vorel about selection").
        if (field == TerminalSession::Field::assistantInput && model->input() != raw->assistantInput())
            model->setInput(raw->assistantInput());
    });
    // Both directions compare before setting: text typed here reaches the session, whose own
    // change signal then finds equal text and stops.
    connect(model, &AIChatModel::changed, raw, [model, raw](AIChatModel::Field field) {
        if (field == AIChatModel::Field::input && raw->assistantInput() != model->input())
            raw->setAssistantInput(model->input());
    });
    return *model;
}

void AssistantConversations::forgetClosedSessions()
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (m_state.sessionWithId(it.key())) {
            ++it;
            continue;
        }
        // Stops its reply and any plan still running.
        it.value()->deleteLater();
        // The entry goes at once, though the model itself lives until the event loop runs the
        // deferred delete.
        it = m_sessions.erase(it);
    }
}

} // namespace vorel
