#pragma once

#include "SSH/PasswordQuestions.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace vorel {

// A password question of one connection attempt, as the prompt shows it.
struct PasswordQuestion {
    QUuid id;
    QString username;
    QString host;
    quint64 attemptToken = 0;
};

// The password questions waiting for the user, first come first shown. An
// attempt that ends withdraws its questions, also one still on its way: the
// newest withdrawn attempts are remembered, so a late question is answered
// none at once instead of reaching the screen.
class PasswordQuestionQueue {
public:
    static constexpr std::size_t withdrawnAttemptsKept = 64;

    // The question shown now, if any.
    std::optional<PasswordQuestion> front() const;
    std::size_t size() const { return questions_.size(); }
    std::size_t rememberedWithdrawals() const { return withdrawn_.size(); }

    // Queues a question; answers none at once when its attempt was withdrawn.
    // True when it became the one shown.
    bool ask(const QString& username, const QString& host, quint64 attemptToken, PasswordCompletion completion);
    // Takes the shown question off the queue; its completion, for the caller
    // to run once the queue is consistent.
    std::optional<PasswordCompletion> takeFront();
    // Removes the attempt's questions; their completions, to be answered none,
    // and whether the shown question was among them.
    std::pair<std::vector<PasswordCompletion>, bool> withdraw(quint64 attemptToken);
    // Empties the queue; the completions of every question.
    std::vector<PasswordCompletion> takeAll();

private:
    struct Pending {
        PasswordQuestion question;
        PasswordCompletion completion;
    };
    std::deque<Pending> questions_;
    std::set<quint64> withdrawn_;
};

} // namespace vorel
