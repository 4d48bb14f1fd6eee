#pragma once

// For Qt widget test programs: the person at the keyboard answering the
// vault's password dialog and its alert, as shown on screen.
#include "support/SpinUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vorel::test {

template <class Widget>
Widget* shownWindow(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            if (auto* typed = qobject_cast<Widget*>(widget)) return typed;
    return nullptr;
}

struct VaultPromptUser {
    static QDialog* dialog() { return shownWindow<QDialog>(QStringLiteral("VaultAuthenticationDialog")); }

    // Waits for the dialog, checks the reason it gives (when asked to), types
    // the password and confirms.
    void types(const QString& password, const QString& reason = {})
    {
        ASSERT_TRUE(spinUntil([] { return dialog() != nullptr; }));
        ++prompts;
        if (!reason.isEmpty())
            EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("reason"))->text(),
                      QStringLiteral("Vorel is trying to ") + reason + QStringLiteral("."));
        dialog()->findChild<QLineEdit*>(QStringLiteral("password"))->setText(password);
        dialog()->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    }
    void cancels()
    {
        ASSERT_TRUE(spinUntil([] { return dialog() != nullptr; }));
        ++prompts;
        dialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    }
    // Waits until the dialog is up (the prompt is showing) without answering.
    bool sees() const { return spinUntil([] { return dialog() != nullptr; }); }

    int prompts = 0;
};

} // namespace vorel::test
