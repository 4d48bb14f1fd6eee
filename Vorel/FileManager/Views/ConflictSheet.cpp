/*
 * Builds the name-conflict dialog and passes the user's choice to the model. The buttons and
 * reject all go through answer, which calls resolveConflict only while the model has a conflict
 * name. refresh reads that name again for the title. The sheet holds the model by reference, so
 * the model must outlive it.
 */
#include "FileManager/Views/ConflictSheet.h"

#include "FileManager/Views/CommanderRows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vorel {

using Choice = SFTPCommanderModel::ConflictChoice;

ConflictSheet::ConflictSheet(SFTPCommanderModel& model, QWidget* parent)
    : QDialog(parent)
    , model_(model)
{
    setWindowTitle(tr("Name conflict"));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    // A file name may contain markup such as "<b>", which a label would otherwise render instead
    // of showing.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    texts->addWidget(title_);
    auto* question = new QLabel(tr("Do you want to replace it with the one you're transferring?"), this);
    question->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(question);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto add = [&](const QString& title, Choice choice) {
        auto* push = new QPushButton(title, this);
        // An auto-default button becomes the default when it takes the focus, and Return would
        // then press it instead of Replace.
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, [this, choice] { answer(choice); });
        buttons_.append({choice, push});
        row->addWidget(push);
        return push;
    };
    add(tr("Cancel"), Choice::cancel);
    row->addStretch(1);
    add(tr("Skip All"), Choice::skipAll);
    add(tr("Skip"), Choice::skip);
    add(tr("Replace All"), Choice::replaceAll);
    add(tr("Replace"), Choice::replace)->setDefault(true);
    column->addLayout(row);
    // Needs title_, so it runs after the label has been created.
    refresh();
}

QString ConflictSheet::titleFor(const QString& name)
{
    return u'"' + name + QStringLiteral("\" already exists");
}

QPushButton* ConflictSheet::button(Choice choice) const
{
    for (const auto& [c, push] : buttons_) {
        if (c == choice) return push;
    }
    return nullptr;
}

void ConflictSheet::refresh()
{
    title_->setText(titleFor(CommanderRows::oneLine(model_.conflictName().value_or(QString()))));
}

void ConflictSheet::answer(Choice choice)
{
    // The model's answer closes the sheet when no further question waits.
    if (model_.conflictName()) model_.resolveConflict(choice);
}

// Does not call QDialog::reject, so Escape only answers the model and does not hide the sheet by
// itself.
void ConflictSheet::reject()
{
    answer(Choice::cancel);
}

} // namespace vorel
