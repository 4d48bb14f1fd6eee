/*
 * Edits the nine permission bits of a mode through check boxes and octal presets, and hands the
 * result to a callback. A box click or a preset goes through setMode, which stores the value and
 * has refresh redraw the boxes and the octal label, so `mode_` is the one source and the widgets
 * only mirror it. Apply passes on the low nine bits and closes; Cancel closes without calling
 * back.
 */
#include "FileManager/Views/PermissionsSheet.h"

#include "FileManager/Views/CommanderRows.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

// An empty `onApply` is accepted: Apply then only closes the dialog.
PermissionsSheet::PermissionsSheet(const QString& title, std::uint32_t mode,
                                   std::function<void(std::uint32_t)> onApply, QWidget* parent)
    : QDialog(parent)
    , mode_(mode)
    , onApply_(std::move(onApply))
{
    setWindowTitle(tr("Permissions"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* heading = new QLabel(tr("Permissions"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    auto* name = new QLabel(CommanderRows::oneLine(title), this);
    name->setTextFormat(Qt::PlainText);
    name->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(name);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    const QStringList columns{tr("Read"), tr("Write"), tr("Execute")};
    const QStringList rows{tr("Owner"), tr("Group"), tr("Others")};
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(columns[c], this), 0, c + 1, Qt::AlignCenter);
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r], this), r + 1, 0, Qt::AlignLeft);
        for (int c = 0; c < 3; ++c) {
            // Counts down from bit 8: owner read (0, 0) gives 1 << 8 = 0400, group execute (1, 2)
            // gives 1 << 3 = 010, and others execute (2, 2) gives 1.
            const std::uint32_t bit = 1u << ((2 - r) * 3 + (2 - c));
            auto* box = new QCheckBox(this);
            box->setAccessibleName(rows[r] + u' ' + columns[c]);
            // `clicked` comes from the user and not from setChecked, so refresh can set the boxes
            // without calling setMode again. Only the one bit changes; bits above the nine stay in
            // `mode_`.
            connect(box, &QCheckBox::clicked, this, [this, bit](bool on) { setMode(on ? (mode_ | bit) : (mode_ & ~bit)); });
            boxes_[size_t(r * 3 + c)] = box;
            grid->addWidget(box, r + 1, c + 1, Qt::AlignCenter);
        }
    }
    column->addLayout(grid);

    auto* octalRow = new QHBoxLayout;
    auto* octalCaption = new QLabel(tr("Octal:"), this);
    octalCaption->setForegroundRole(QPalette::PlaceholderText);
    octalRow->addWidget(octalCaption);
    octal_ = new QLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    octal_->setFont(mono);
    octalRow->addWidget(octal_);
    octalRow->addStretch(1);
    for (const QString& preset : {QStringLiteral("755"), QStringLiteral("644"), QStringLiteral("777")}) {
        auto* button = new QPushButton(preset, this);
        // Keeps Enter on Apply even when a preset has the focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, preset] {
            bool valid = false;
            // Read in base 8, so "755" becomes 493. Unlike a box, a preset replaces the whole of
            // `mode_`, including bits above the nine.
            const uint value = preset.toUInt(&valid, 8);
            if (valid) setMode(value);
        });
        presets_.append(button);
        octalRow->addWidget(button);
    }
    column->addLayout(octalRow);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAutoDefault(false);
    apply_ = new QPushButton(tr("Apply"), this);
    apply_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(apply_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // At most once: the sheet closes with it.
        if (auto apply = std::exchange(onApply_, nullptr)) apply(mode_ & 0777);
        accept();
    });
    // Must come last, as it writes to all nine boxes and the octal label.
    refresh();
}

// Matches the button's text exactly; null for a text that is not one of the presets.
QPushButton* PermissionsSheet::presetButton(const QString& preset) const
{
    for (QPushButton* button : presets_) {
        if (button->text() == preset) return button;
    }
    return nullptr;
}

QString PermissionsSheet::octalText(std::uint32_t mode)
{
    // Masked and padded to three digits: 0100644 gives "644" and 7 gives "007".
    return QString::asprintf("%03o", unsigned(mode & 0777));
}

void PermissionsSheet::setMode(std::uint32_t mode)
{
    mode_ = mode;
    refresh();
}

void PermissionsSheet::refresh()
{
    // Box i holds bit 8 - i, the same order as in the constructor: row 1, column 2 is box 5 and
    // bit 3.
    for (int i = 0; i < 9; ++i) boxes_[size_t(i)]->setChecked(mode_ & (1u << (8 - i)));
    octal_->setText(octalText(mode_));
}

} // namespace vorel
