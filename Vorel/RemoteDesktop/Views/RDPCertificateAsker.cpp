/*
 * Shows a certificate question in a message box without blocking, and passes the index of the
 * clicked button to the prompt. Control runs both ways between the two: a timer closes the box
 * once the prompt is answered, and the destruction of the box withdraws the prompt. Deleting the
 * asker deletes its open box and so takes that same second path.
 */
#include "RemoteDesktop/Views/RDPCertificateAsker.h"

#include "Core/MenuText.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vorel {

RDPCertificateAsker::~RDPCertificateAsker()
{
    delete message_.data();
}

QMessageBox* RDPCertificateAsker::message() const { return message_; }

void RDPCertificateAsker::askCertificate(const std::shared_ptr<RDPCertificatePrompt>& prompt)
{
    // The view is already gone, so the question is withdrawn and not left waiting.
    if (!parent_) {
        prompt->withdraw();
        return;
    }
    const RDPCertificateQuestion& question = prompt->question();
    auto* box = new QMessageBox(parent_);
    box->setObjectName(QStringLiteral("RDPCertificateQuestion"));
    // Closing the box also destroys it, and the withdrawal below hangs on that destruction.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(question.style == RDPCertificateQuestion::Style::critical ? QMessageBox::Critical
                                                                            : QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.title);
    box->setInformativeText(question.body);
    QList<QPushButton*> buttons;
    // A button's "&" would mark the next letter as a keyboard mnemonic
    // ("Trust _Connect"); doubled, it is shown as written.
    for (const QString& text : question.buttons)
        buttons << box->addButton(plainMenuText(text), QMessageBox::ActionRole);
    if (question.defaultButton >= 0 && question.defaultButton < buttons.size())
        box->setDefaultButton(buttons[question.defaultButton]);
    if (question.cancelButton >= 0 && question.cancelButton < buttons.size())
        box->setEscapeButton(buttons[question.cancelButton]);
    std::weak_ptr<RDPCertificatePrompt> weak = prompt;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [weak, buttons](QAbstractButton* clicked) {
        // The list has the order of question.buttons, so a position in it is the answer's index. A
        // button not in the list counts as cancel.
        const int index = buttons.indexOf(static_cast<QPushButton*>(clicked));
        if (auto p = weak.lock()) p->answer(index >= 0 ? index : p->question().cancelButton);
    });
    // A withdrawn question closes its message; an unanswered one is
    // cancelled when the message goes away.
    auto* watch = new QTimer(box);
    watch->setInterval(250);
    QObject::connect(watch, &QTimer::timeout, box, [weak, box] {
        auto p = weak.lock();
        if (!p || p->answered()) box->close();
    });
    watch->start();
    // This capture is a strong one: it keeps the prompt alive as long as the box. It also runs
    // after a normal answer, when the box closes.
    QObject::connect(box, &QObject::destroyed, [prompt] { prompt->withdraw(); });
    message_ = box;
    // Returns at once; the answer comes later through buttonClicked.
    box->open();
}

} // namespace vorel
