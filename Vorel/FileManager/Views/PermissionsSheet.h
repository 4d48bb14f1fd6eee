#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vorel {

// The read, write and execute bits of one file or folder. Only the nine
// permission bits are shown and handed to `onApply`; what else the mode
// holds is the model's to keep.
class PermissionsSheet : public QDialog {
    Q_OBJECT
public:
    PermissionsSheet(const QString& title, std::uint32_t mode, std::function<void(std::uint32_t)> onApply,
                     QWidget* parent = nullptr);

    std::uint32_t mode() const { return mode_; }
    // The bit's box: row 0 owner, 1 group, 2 others; column 0 read, 1 write, 2 execute.
    QCheckBox* box(int row, int column) const { return boxes_[size_t(row * 3 + column)]; }
    QLabel* octalLabel() const { return octal_; }
    QPushButton* presetButton(const QString& preset) const;
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

    // "%03o" of the mode's permission bits.
    static QString octalText(std::uint32_t mode);

private:
    void setMode(std::uint32_t mode);
    void refresh();

    std::uint32_t mode_;
    std::function<void(std::uint32_t)> onApply_;
    std::array<QCheckBox*, 9> boxes_{};
    QList<QPushButton*> presets_;
    QLabel* octal_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

} // namespace vorel
