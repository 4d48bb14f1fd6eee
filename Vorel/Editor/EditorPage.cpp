/*
 * Binds Qt controls to fields of the editor's model and builds the widgets the tabs have in
 * common. A binding has two halves: a signal handler that writes the user's input to the field and
 * calls notifyChanged(), and a callback given to onRedraw() that copies the field back into the
 * control. redraw() runs the callbacks in the order they were registered, so a later one can rely
 * on controls that earlier ones refreshed. Bindings hold their fields by reference, so the model
 * must stay alive as long as they can run.
 */
#include "Editor/EditorPage.h"

#include "Core/MenuText.h"
#include "SessionArea/SymbolImages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

EditorPage::EditorPage(ConnectionEditorModel& model, QWidget* parent) : QWidget(parent), m_model(&model) {}

EditorPage::~EditorPage()
{
    // The bindings refer to the model's fields: none runs once the page goes.
    m_redraws.clear();
}

void EditorPage::redraw()
{
    for (const auto& redrawOne : m_redraws)
        redrawOne();
}

QGroupBox* EditorPage::section(QVBoxLayout* page, const QString& title, const QString& objectName)
{
    // A title is plain text: "&" is not a mnemonic marker here.
    auto* box = new QGroupBox(plainMenuText(title));
    if (!objectName.isEmpty()) box->setObjectName(objectName);
    page->addWidget(box);
    return box;
}

QFormLayout* EditorPage::formIn(QGroupBox* box)
{
    // The form is the first item of a vertical layout, which leaves room below it for captions
    // added through outerOf().
    auto* outer = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(form);
    return form;
}

QVBoxLayout* EditorPage::outerOf(QGroupBox* box)
{
    // The cast is unchecked: it holds only for a box whose layout is a QVBoxLayout, such as one
    // that formIn() has set up. A box without a layout gives null.
    return static_cast<QVBoxLayout*>(box->layout());
}

QFormLayout* EditorPage::addForm(QBoxLayout* layout)
{
    auto* form = new QFormLayout;
    layout->addLayout(form);
    return form;
}

EditorPage::Block EditorPage::block(const QString& objectName)
{
    auto* widget = new QWidget;
    if (!objectName.isEmpty()) widget->setObjectName(objectName);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form enters the layout first, so whatever a caller adds to the layout lands beneath it.
    // The widget has no parent until the caller places it in a page's layout.
    return {widget, layout, addForm(layout)};
}

QPushButton* EditorPage::button(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

QToolButton* EditorPage::removeRowButton()
{
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setIcon(SymbolImages::icon(QStringLiteral("minus"), remove->palette()));
    remove->setText(QStringLiteral("−"));
    remove->setAutoRaise(true);
    return remove;
}

void EditorPage::showAsError(QWidget* widget)
{
    QPalette palette = widget->palette();
    // Labels paint their text in the WindowText role, so the other colours of the palette stay as
    // they were.
    palette.setColor(QPalette::WindowText, QColor(Qt::red));
    widget->setPalette(palette);
}

QFileDialog* EditorPage::filePanel(QWidget* parent, const QString& title, const QString& objectName, QFileDialog::FileMode mode)
{
    auto* panel = new QFileDialog(parent, title);
    panel->setObjectName(objectName);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // The panel is freed once it closes, so a caller must not use the pointer after that.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(mode);
    return panel;
}

void EditorPage::setTextIfDifferent(QLineEdit* edit, const QString& text)
{
    // setText() moves the cursor to the end even when the text is equal. Skipping it lets the user
    // type in the middle of a field while redraws follow the keystrokes.
    if (edit->text() != text) edit->setText(text);
}

void EditorPage::setOptions(QComboBox* combo, const QList<QPair<QString, QVariant>>& options)
{
    // Order counts as well: two swapped entries differ at the first of them and cause a rebuild.
    bool same = combo->count() == options.size();
    for (int i = 0; same && i < options.size(); ++i)
        same = combo->itemText(i) == options.at(i).first && combo->itemData(i) == options.at(i).second;
    if (same) return;
    const QSignalBlocker block(combo);
    // Refilling makes the first item current and loses the earlier choice, so addLink() calls
    // selectData() straight afterwards.
    combo->clear();
    for (const auto& [text, data] : options)
        combo->addItem(text, data);
}

QVariant EditorPage::linkData(const std::optional<QUuid>& id)
{
    // No link becomes an empty string, which findData() can match against the option without an id
    // and linkFrom() turns back into nullopt.
    return id ? QVariant(id->toString(QUuid::WithoutBraces)) : QVariant(QString());
}

std::optional<QUuid> EditorPage::linkFrom(const QVariant& data)
{
    const QString text = data.toString();
    if (text.isEmpty()) return std::nullopt;
    return QUuid::fromString(text);
}

void EditorPage::selectData(QComboBox* combo, const QVariant& data)
{
    const QSignalBlocker block(combo);
    // findData() gives -1 when no option carries the data, which shows no choice instead of some
    // other record.
    combo->setCurrentIndex(combo->findData(data));
}

QLineEdit* EditorPage::addText(QFormLayout* form, const QString& objectName, const QString& label,
                                           QString& field, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    form->addRow(label, edit);
    // textEdited fires for typing but not for setText(), so the redraw below needs no signal
    // blocker.
    connect(edit, &QLineEdit::textEdited, this, [this, &field](const QString& text) {
        field = text;
        m_model->notifyChanged();
    });
    onRedraw([edit, &field] { setTextIfDifferent(edit, field); });
    return edit;
}

QCheckBox* EditorPage::addCheck(QBoxLayout* layout, const QString& objectName, const QString& label,
                                            bool& field)
{
    auto* check = new QCheckBox(label);
    check->setObjectName(objectName);
    layout->addWidget(check);
    connect(check, &QCheckBox::toggled, this, [this, &field](bool on) {
        field = on;
        m_model->notifyChanged();
    });
    onRedraw([check, &field] {
        // toggled also fires for setChecked(). Without the blocker a redraw would write the field
        // again and announce a change nobody made.
        const QSignalBlocker block(check);
        check->setChecked(field);
    });
    return check;
}

QLabel* EditorPage::addCaption(QBoxLayout* layout, const QString& text, bool error)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // A 10 point font, for example, becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (error) {
        showAsError(label);
    } else {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    layout->addWidget(label);
    return label;
}

} // namespace vorel
