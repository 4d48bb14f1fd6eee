#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace vorel {

// Name-conflict questions, one shown at a time: a question asked while
// another is pending waits its turn, and every asker gets exactly one answer.
template <class Choice>
class ConflictQueue {
public:
    explicit ConflictQueue(std::function<void()> changed) : changed_(std::move(changed)) {}

    // The name of the question shown, if any.
    const std::optional<QString>& current() const { return current_; }

    void ask(const QString& name, std::function<void(Choice)> answer)
    {
        waiting_.push_back({name, std::move(answer)});
        if (!current_) showNext();
    }

    // Answers the question shown; the next one (if any) is shown at once.
    void resolve(Choice choice)
    {
        if (!current_) {
            changed_();
            return;
        }
        auto answer = std::move(waiting_.front().second);
        waiting_.pop_front();
        current_.reset();
        showNext();
        if (!current_) changed_();
        answer(choice);
    }

private:
    void showNext()
    {
        if (waiting_.empty()) return;
        current_ = waiting_.front().first;
        changed_();
    }

    std::function<void()> changed_;
    std::optional<QString> current_;
    std::deque<std::pair<QString, std::function<void(Choice)>>> waiting_;
};

} // namespace vorel
