#pragma once

#include "Editor/ConnectionEditorModel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorel {

// One tab of the connection editor: a widget over the editor's model. Its
// controls are bound to the model's fields as they are built, and redraw()
// shows the model's current values in every one of them.
class EditorPage : public QWidget {
    Q_OBJECT
public:
    explicit EditorPage(ConnectionEditorModel& model, QWidget* parent = nullptr);
    ~EditorPage() override;

    // Shows the model's values in the page's controls.
    void redraw();
    // Rebuilds the page's list rows (tunnels, shared folders) from the model.
    virtual void rebuildRows() {}

    // Small controls the pages and the dialog share.
    // A part of a page shown and hidden as one: a form, then what is added below it.
    struct Block {
        QWidget* widget;
        QVBoxLayout* layout;
        QFormLayout* form;
    };
    template <typename E, typename Table>
    static std::vector<std::pair<E, QString>> rdpOptions(const Table& table)
    {
        std::vector<std::pair<E, QString>> options;
        for (E value : table.allCases())
            options.emplace_back(value, table.label(value));
        return options;
    }
    static QGroupBox* section(QVBoxLayout* page, const QString& title, const QString& objectName = {});
    static QFormLayout* formIn(QGroupBox* box);
    static QVBoxLayout* outerOf(QGroupBox* box);
    static QFormLayout* addForm(QBoxLayout* layout);
    static Block block(const QString& objectName = {});
    // A push button that Return in a text field does not press.
    static QPushButton* button(const QString& text, const QString& objectName);
    // The "−" at the end of a list row.
    static QToolButton* removeRowButton();
    static void showAsError(QWidget* widget);
    // A sheet-like file panel that deletes itself when closed.
    static QFileDialog* filePanel(QWidget* parent, const QString& title, const QString& objectName,
                                  QFileDialog::FileMode mode);
    static void setTextIfDifferent(QLineEdit* edit, const QString& text);
    // Replaces a combo box's options only when they changed, so an open popup
    // and the current choice are not disturbed by every redraw.
    static void setOptions(QComboBox* combo, const QList<QPair<QString, QVariant>>& options);
    static QVariant linkData(const std::optional<QUuid>& id);
    static std::optional<QUuid> linkFrom(const QVariant& data);
    static void selectData(QComboBox* combo, const QVariant& data);

protected:
    // Small builders that bind a control to the model and register how it is redrawn.
    QLineEdit* addText(QFormLayout* form, const QString& objectName, const QString& label, QString& field,
                       const QString& placeholder = {});
    QCheckBox* addCheck(QBoxLayout* layout, const QString& objectName, const QString& label, bool& field);
    QLabel* addCaption(QBoxLayout* layout, const QString& text, bool error = false);
    template <typename E>
    QComboBox* addChoice(QFormLayout* form, const QString& objectName, const QString& label, E& field,
                         const std::vector<std::pair<E, QString>>& options);
    // A choice of a linked record (or none); `options` is the model's list of the current choices.
    template <typename Options>
    QComboBox* addLink(QFormLayout* form, const QString& objectName, const QString& label,
                       std::optional<QUuid>& field, Options options);
    void onRedraw(std::function<void()> redraw) { m_redraws.push_back(std::move(redraw)); }

    ConnectionEditorModel* m_model;

private:
    std::vector<std::function<void()>> m_redraws;
};

template <typename E>
QComboBox* EditorPage::addChoice(QFormLayout* form, const QString& objectName, const QString& label,
                                             E& field, const std::vector<std::pair<E, QString>>& options)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    for (int i = 0; i < static_cast<int>(options.size()); ++i)
        combo->addItem(options[i].second, i);
    form->addRow(label, combo);
    connect(combo, &QComboBox::activated, this, [this, &field, options](int index) {
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        field = options[index].first;
        m_model->notifyChanged();
    });
    onRedraw([combo, &field, options] {
        // A stored value that is none of the options (a line speed typed
        // elsewhere, say) shows as no choice rather than as the first option;
        // it is kept unless the user picks another.
        int shown = -1;
        for (int i = 0; i < static_cast<int>(options.size()); ++i)
            if (options[i].first == field) {
                shown = i;
                break;
            }
        if (combo->currentIndex() != shown) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(shown);
        }
    });
    return combo;
}

template <typename Options>
QComboBox* EditorPage::addLink(QFormLayout* form, const QString& objectName, const QString& label,
                                           std::optional<QUuid>& field, Options options)
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    form->addRow(label, combo);
    connect(combo, &QComboBox::activated, this, [this, combo, &field](int index) {
        field = linkFrom(combo->itemData(index));
        m_model->notifyChanged();
    });
    onRedraw([this, combo, &field, options] {
        QList<QPair<QString, QVariant>> entries;
        for (const auto& option : (m_model->*options)())
            entries.append({option.title, linkData(option.id)});
        setOptions(combo, entries);
        selectData(combo, linkData(field));
    });
    return combo;
}

} // namespace vorel
