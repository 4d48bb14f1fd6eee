#pragma once

#include "FileManager/TransferJob.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class SFTPCommanderModel;

// One upload or download: direction, name, progress, outcome and, while it
// runs, its cancel button.
class TransferRow : public QWidget {
    Q_OBJECT
public:
    enum class Tint { accent, green, red };

    TransferRow(SFTPCommanderModel& model, const TransferJob& job, QWidget* parent = nullptr);
    void update(const TransferJob& job);

    Tint tint() const { return tint_; }
    QLabel* nameLabel() const { return name_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* outcomeLabel() const { return outcome_; }
    QToolButton* cancelButton() const { return cancel_; }

    // The percentage: the integer part of progress × 100.
    static QString percentText(double progress);

private:
    QLabel* icon_;
    QLabel* name_;
    QProgressBar* bar_;
    QLabel* outcome_;
    QToolButton* cancel_;
    Tint tint_ = Tint::accent;
};

// The model's transfers, one row each, below the panes while there are any.
class TransfersPanel : public QWidget {
    Q_OBJECT
public:
    explicit TransfersPanel(SFTPCommanderModel& model, QWidget* parent = nullptr);

    QToolButton* clearButton() const { return clear_; }
    QList<TransferRow*> rows() const;

private:
    void refresh();

    SFTPCommanderModel& model_;
    QToolButton* clear_;
    QVBoxLayout* list_;
    QHash<QUuid, TransferRow*> rows_;
};

} // namespace vorel
