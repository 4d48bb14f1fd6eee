/*
 * Provides the building blocks of the settings tabs: a scrolling page, titled sections in it, and
 * rows that save themselves. A tab calls scrollingPage first, passes the layout it gets to
 * section, and adds rows to the returned form. Switches and pickers write to UserDefaults under
 * their key before running the caller's callback, so a callback can already read the new value
 * there.
 */
#include "Settings/Views/SettingsForm.h"

#include "Core/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorel::SettingsForm {

QFormLayout* section(QVBoxLayout* page, const QString& title, QGroupBox** box)
{
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    page->addWidget(group);
    if (box) *box = group;
    return form;
}

QLabel* caption(QFormLayout* form, const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    form->addRow(label);
    return label;
}

QCheckBox* addSwitch(QFormLayout* form, const QString& label, const QString& key, bool initial,
    std::function<void(bool)> after)
{
    auto* box = new QCheckBox(label);
    box->setObjectName(key);
    // Set before the signal is connected, so showing the initial state neither writes the
    // preference nor runs the callback.
    box->setChecked(initial);
    QObject::connect(box, &QCheckBox::toggled, box, [key, after = std::move(after)](bool on) {
        UserDefaults::setValue(key, on);
        if (after) after(on);
    });
    form->addRow(box);
    return box;
}

QComboBox* addPicker(QFormLayout* form, const QString& label, const QString& key, const Choices& choices,
    const QVariant& current, std::function<void(const QVariant&)> after)
{
    auto* picker = new QComboBox;
    picker->setObjectName(key);
    int selected = -1;
    for (const auto& [shown, stored] : choices) {
        // The count before adding is the index this choice is about to get.
        if (stored == current) selected = picker->count();
        picker->addItem(shown, stored);
    }
    picker->setCurrentIndex(selected);
    // activated fires only when the user picks an entry, so selecting one from code stores
    // nothing.
    QObject::connect(picker, &QComboBox::activated, picker, [picker, key, after = std::move(after)](int index) {
        const QVariant value = picker->itemData(index);
        UserDefaults::setValue(key, value);
        if (after) after(value);
    });
    form->addRow(label, picker);
    return picker;
}

QWidget* scrollingPage(QVBoxLayout** layout)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The content already has its layout here, as QScrollArea requires; rows added to it later
    // still show.
    scroll->setWidget(content);
    *layout = column;
    return scroll;
}

} // namespace vorel::SettingsForm
