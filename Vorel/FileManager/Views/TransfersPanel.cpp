/*
 * Shows the model's transfers as a scrolling list with one row per job id. On each change signal
 * the panel walks the whole job list, reuses or creates rows, puts them in the model's order and
 * deletes those whose job is gone. The buttons only call the model; the display follows when the
 * model signals.
 */
#include "FileManager/Views/TransfersPanel.h"

#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/Views/CommanderRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

QPixmap directionIcon(TransferJob::Dir direction, const QColor& tint)
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so the area around the disc has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const bool up = direction == TransferJob::Dir::up;
    // These are y coordinates, which grow downwards. The wings end 3.5 from the tip on the shaft's
    // side: tip 4 gives 7.5 for up, tip 12 gives 8.5 for down.
    const qreal tip = up ? 4 : 12, tail = up ? 12 : 4, wing = up ? 7.5 : 8.5;
    painter.drawLine(QPointF(8, tail), QPointF(8, tip));
    painter.drawLine(QPointF(5, wing), QPointF(8, tip));
    painter.drawLine(QPointF(11, wing), QPointF(8, tip));
    return pixmap;
}

QColor colourOf(TransferRow::Tint tint, const QPalette& palette)
{
    switch (tint) {
    case TransferRow::Tint::green: return QColor(52, 199, 89);
    case TransferRow::Tint::red: return QColor(255, 59, 48);
    case TransferRow::Tint::accent: break;
    }
    return palette.color(QPalette::Highlight);
}

QFont transfersSmaller(QFont font, qreal factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

TransferRow::TransferRow(SFTPCommanderModel& model, const TransferJob& job, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    row->addWidget(icon_);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setFixedWidth(170);
    name_->setFont(transfersSmaller(font(), 0.9));
    row->addWidget(name_);
    bar_ = new QProgressBar(this);
    // Steps of a tenth of a percent let the bar move more finely than the text beside it.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    row->addWidget(bar_, 1);
    outcome_ = new QLabel(this);
    outcome_->setTextFormat(Qt::PlainText);
    outcome_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    outcome_->setFont(transfersSmaller(font(), 0.8));
    row->addWidget(outcome_);
    cancel_ = new QToolButton(this);
    cancel_->setAutoRaise(true);
    cancel_->setText(QStringLiteral("✕"));
    cancel_->setToolTip(tr("Cancel transfer"));
    row->addWidget(cancel_);
    // The id is copied because the job reference is not kept; the model is held by reference and
    // must outlive the row.
    connect(cancel_, &QToolButton::clicked, this, [&model, id = job.id] { model.cancelTransfer(id); });
    update(job);
}

// Cuts instead of rounding, so 0.999 reads 99% and 100% appears only once progress reaches 1.
QString TransferRow::percentText(double progress)
{
    return QString::number(static_cast<long long>(std::trunc(progress * 100))) + u'%';
}

void TransferRow::update(const TransferJob& job)
{
    // An error wins over done, so a job that ended in failure is red, not green.
    tint_ = job.error ? Tint::red : job.done ? Tint::green : Tint::accent;
    icon_->setPixmap(directionIcon(job.direction, colourOf(tint_, palette())));
    name_->setText(QFontMetrics(name_->font()).elidedText(CommanderRows::oneLine(job.name), Qt::ElideRight, 170));
    name_->setToolTip(CommanderRows::oneLine(job.name));
    // Clamped first because QProgressBar ignores values outside its range; 0.4567 becomes 457.
    bar_->setValue(int(std::lround(std::clamp(job.progress, 0.0, 1.0) * 1000)));
    // Rows are reused, so both branches set width, text, tooltip and colour; otherwise something
    // from the previous state would remain.
    QPalette outcomePalette = outcome_->palette();
    if (job.error) {
        outcome_->setFixedWidth(110);
        outcome_->setText(QFontMetrics(outcome_->font()).elidedText(CommanderRows::oneLine(*job.error), Qt::ElideRight, 110));
        outcome_->setToolTip(*job.error);
        outcomePalette.setColor(QPalette::WindowText, colourOf(Tint::red, palette()));
    } else {
        outcome_->setFixedWidth(42);
        outcome_->setText(percentText(job.progress));
        outcome_->setToolTip({});
        outcomePalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    }
    outcome_->setPalette(outcomePalette);
    cancel_->setVisible(!job.done);
}

TransfersPanel::TransfersPanel(SFTPCommanderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 5, 12, 0);
    auto* title = new QLabel(tr("Transfers"), this);
    QFont bold = transfersSmaller(font(), 0.9);
    bold.setBold(true);
    title->setFont(bold);
    title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch(1);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    clear_->setText(tr("Clear"));
    connect(clear_, &QToolButton::clicked, this, [this] { model_.clearFinishedTransfers(); });
    header->addWidget(clear_);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(110);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 5, 0, 5);
    list_->setSpacing(5);
    // The stretch stays the last item and takes spare height, which keeps a short list packed at
    // the top.
    list_->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll);

    connect(&model_, &SFTPCommanderModel::transfersChanged, this, &TransfersPanel::refresh);
    // The signal reports only later changes, so jobs already in the model need this first pass.
    refresh();
}

QList<TransferRow*> TransfersPanel::rows() const
{
    QList<TransferRow*> result;
    for (int i = 0; i < list_->count(); ++i) {
        // The closing stretch has no widget; the cast then yields null and skips it.
        if (auto* row = qobject_cast<TransferRow*>(list_->itemAt(i)->widget())) result.append(row);
    }
    return result;
}

void TransfersPanel::refresh()
{
    const QList<TransferJob>& jobs = model_.transfers();
    QSet<QUuid> listed;
    bool anyDone = false;
    for (int i = 0; i < jobs.size(); ++i) {
        const TransferJob& job = jobs[i];
        listed.insert(job.id);
        anyDone = anyDone || job.done;
        TransferRow* row = rows_.value(job.id);
        if (!row) {
            // The panel is only a temporary parent: inserting the row into the layout moves it to
            // the scroll area's holder.
            row = new TransferRow(model_, job, this);
            rows_.insert(job.id, row);
        } else {
            row->update(job);
        }
        // In the model's order, above the closing stretch.
        if (list_->indexOf(row) != i) {
            // A new row has index -1 and so always lands here. With rows A, B, C and A gone from
            // the model, B moves to 0 and C to 1, which pushes A behind them until the loop below
            // deletes it.
            list_->removeWidget(row);
            list_->insertWidget(i, row);
        }
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting the widget also takes it out of the layout; erase then returns the next entry,
        // so the loop must not advance again.
        delete it.value();
        it = rows_.erase(it);
    }
    clear_->setVisible(anyDone);
}

} // namespace vorel
