#include "State/PasswordQuestionQueue.h"

namespace vorel {

std::optional<PasswordQuestion> PasswordQuestionQueue::front() const
{
    if (questions_.empty()) return std::nullopt;
    return questions_.front().question;
}

bool PasswordQuestionQueue::ask(const QString& username, const QString& host, quint64 attemptToken,
    PasswordCompletion completion)
{
    // The attempt was withdrawn before its question arrived.
    if (withdrawn_.count(attemptToken)) {
        if (completion) completion(std::nullopt);
        return false;
    }
    questions_.push_back({{QUuid::createUuid(), username, host, attemptToken}, std::move(completion)});
    return questions_.size() == 1;
}

std::optional<PasswordCompletion> PasswordQuestionQueue::takeFront()
{
    if (questions_.empty()) return std::nullopt;
    PasswordCompletion completion = std::move(questions_.front().completion);
    questions_.pop_front();
    return completion;
}

std::pair<std::vector<PasswordCompletion>, bool> PasswordQuestionQueue::withdraw(quint64 attemptToken)
{
    // Only a question already on its way when its attempt ended can arrive
    // after the withdrawal, so the newest withdrawn attempts are enough to
    // remember; tokens grow, the oldest go first.
    withdrawn_.insert(attemptToken);
    while (withdrawn_.size() > withdrawnAttemptsKept) withdrawn_.erase(withdrawn_.begin());
    const bool frontWithdrawn = !questions_.empty() && questions_.front().question.attemptToken == attemptToken;
    std::vector<PasswordCompletion> answers;
    for (auto it = questions_.begin(); it != questions_.end();) {
        if (it->question.attemptToken == attemptToken) {
            answers.push_back(std::move(it->completion));
            it = questions_.erase(it);
        } else {
            ++it;
        }
    }
    return {std::move(answers), frontWithdrawn};
}

std::vector<PasswordCompletion> PasswordQuestionQueue::takeAll()
{
    std::vector<PasswordCompletion> answers;
    for (Pending& pending : questions_) answers.push_back(std::move(pending.completion));
    questions_.clear();
    return answers;
}

} // namespace vorel
