#pragma once

#include "FileManager/SFTPCommanderModel.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vorel {

// The name-conflict question, shown while the model waits for an answer.
// Every way out answers: the five buttons, and Escape or closing the window,
// which answer Cancel, so a waiting batch is never left hanging.
class ConflictSheet : public QDialog {
    Q_OBJECT
public:
    ConflictSheet(SFTPCommanderModel& model, QWidget* parent = nullptr);

    // The title for a name: "\"name\" already exists".
    static QString titleFor(const QString& name);

    QLabel* titleLabel() const { return title_; }
    QPushButton* button(SFTPCommanderModel::ConflictChoice choice) const;
    // Shows the model's current question (the name may change between questions).
    void refresh();

    void reject() override;

private:
    void answer(SFTPCommanderModel::ConflictChoice choice);

    SFTPCommanderModel& model_;
    QLabel* title_;
    QList<std::pair<SFTPCommanderModel::ConflictChoice, QPushButton*>> buttons_;
};

} // namespace vorel
