// The host-key alerts as the user meets them: texts, which button is the
// default, and that every way of leaving the alert answers exactly once.
#include "SSH/Views/HostKeyAlert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorel {
namespace {

// Only the kind varies; host, port and fingerprint are fixed because the expected texts below
// contain them.
HostKeyQuestion question(HostKeyQuestion::Kind kind)
{
    return HostKeyQuestion{kind, "db.example.net", 2222, "SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"};
}

// The box may be deleted by the alert or by a test, and QPointer then turns null instead of
// dangling. Answers are collected in a vector so that a second one would be noticed.
struct Opened {
    QPointer<QMessageBox> box;
    std::vector<bool> answers;
};

// The callback refers to opened, which therefore has to outlive the box.
void openAlert(Opened& opened, HostKeyQuestion::Kind kind)
{
    opened.box = HostKeyAlert::open(question(kind), nullptr, [&opened](bool trusted) { opened.answers.push_back(trusted); });
}

// Finds a button by its object name, which stays the same while the label differs between the two
// kinds of alert.
QAbstractButton* button(QMessageBox& box, const char* name) { return box.findChild<QAbstractButton*>(QLatin1String(name)); }

TEST(HostKeyAlert, FirstUseOffersTrustAsTheDefault)
{
    Opened opened;
    openAlert(opened, HostKeyQuestion::Kind::firstUse);
    ASSERT_TRUE(opened.box);
    QMessageBox& box = *opened.box;
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.text(), QStringLiteral("The authenticity of “db.example.net” can’t be established."));
    EXPECT_EQ(box.informativeText(),
              QStringLiteral("This is the first time you're connecting to db.example.net:2222.\nIts host key fingerprint "
                             "is:\n\nSHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG\n\nOnly continue if you trust "
                             "this server. The key will be remembered, and Vorel will warn you if it ever changes."));
    // The doubled ampersand is how Qt shows a literal one; a single one would mark a keyboard
    // shortcut.
    EXPECT_EQ(button(box, "trustButton")->text(), QStringLiteral("Trust && Connect"));
    EXPECT_EQ(box.defaultButton(), button(box, "trustButton"));

    // Return presses the default button, so a true answer also confirms which button that is.
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_EQ(opened.answers, std::vector<bool>{true});
}

// For a changed key, trust must be a deliberate click: Return, Escape, closing and even deleting
// the box all have to answer false.
TEST(HostKeyAlert, ChangedKeyDefaultsToCancelAndTrustsOnlyOnItsButton)
{
    struct Case {
        const char* how;
        std::function<void(QMessageBox&)> leave;
        bool trusted;
    };
    const std::vector<Case> cases{
        {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"closed", [](QMessageBox& box) { box.close(); }, false},
        {"deleted", [](QMessageBox& box) { delete &box; }, false},
        {"trust button", [](QMessageBox& box) { button(box, "trustButton")->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Opened opened;
        openAlert(opened, HostKeyQuestion::Kind::changedKey);
        ASSERT_TRUE(opened.box);
        QMessageBox& box = *opened.box;
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.text(), QStringLiteral("\u26A0\uFE0E Host key changed for “db.example.net”"));
        EXPECT_TRUE(box.informativeText().startsWith(
            QStringLiteral("The server at db.example.net:2222 presented a DIFFERENT host key")));
        EXPECT_EQ(button(box, "trustButton")->text(), QStringLiteral("Forget Old Key && Trust"));
        EXPECT_EQ(box.defaultButton(), button(box, "cancelButton"));
        c.leave(box);
        // Gives the event loop a turn, so work queued by leaving the alert is done before the
        // answers are read.
        QTest::qWait(0);
        EXPECT_EQ(opened.answers, std::vector<bool>{c.trusted});
        // If the box still exists, destroying it must not produce another answer, although
        // deletion alone counts as a refusal in the "deleted" case.
        if (opened.box) delete opened.box.data();
        EXPECT_EQ(opened.answers.size(), 1u) << "answered once only";
    }
}

} // namespace
} // namespace vorel
