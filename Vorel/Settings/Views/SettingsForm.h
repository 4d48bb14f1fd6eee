#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace vorel::SettingsForm {

using Choices = QList<std::pair<QString, QVariant>>; // shown text, stored value

// A titled section of a form page, with its rows.
QFormLayout* section(QVBoxLayout* page, const QString& title, QGroupBox** box = nullptr);
// A dimmed caption under the rows.
QLabel* caption(QFormLayout* form, const QString& text);
// A switch that writes its Boolean to `key` on every change, then runs `after`.
// Named after the key, so it can be found.
QCheckBox* addSwitch(QFormLayout* form, const QString& label, const QString& key, bool initial,
    std::function<void(bool)> after = {});
// A picker that writes the chosen stored value to `key`, then runs `after`. A
// current value matching none of the choices leaves it without a selection.
QComboBox* addPicker(QFormLayout* form, const QString& label, const QString& key, const Choices& choices,
    const QVariant& current, std::function<void(const QVariant&)> after = {});
// A vertical page in a scroll area, for a tab.
QWidget* scrollingPage(QVBoxLayout** layout);

} // namespace vorel::SettingsForm
