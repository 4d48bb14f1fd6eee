#include "SSH/Views/HostKeyAlert.h"

#include "Core/MenuText.h"
#include "SSH/VorelHostKeyDelegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace vorel {

namespace {

// Button texts are shown as they are: a lone "&" must not become a mnemonic.
QString buttonText(const std::string& text)
{
    return plainMenuText(QString::fromStdString(text));
}

} // namespace

QMessageBox* HostKeyAlert::open(const HostKeyQuestion& question, QWidget* parent, std::function<void(bool)> answer)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(question.isCritical() ? QMessageBox::Critical : QMessageBox::Warning);
    box->setText(QString::fromStdString(question.messageText()));
    box->setInformativeText(QString::fromStdString(question.informativeText()));
    box->setTextFormat(Qt::PlainText);

    // First use offers trusting first and as the default; a changed key puts
    // Cancel first and makes it the default.
    QPushButton* trust = nullptr;
    QPushButton* cancel = nullptr;
    if (question.trustIsDefault()) {
        trust = box->addButton(buttonText(question.trustButtonText()), QMessageBox::AcceptRole);
        cancel = box->addButton(buttonText(question.cancelButtonText()), QMessageBox::RejectRole);
        box->setDefaultButton(trust);
    } else {
        cancel = box->addButton(buttonText(question.cancelButtonText()), QMessageBox::RejectRole);
        trust = box->addButton(buttonText(question.trustButtonText()), QMessageBox::DestructiveRole);
        box->setDefaultButton(cancel);
    }
    trust->setObjectName(QStringLiteral("trustButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setEscapeButton(cancel);

    // The answer is given exactly once: by the button, or as "not trusted"
    // when the alert goes away without one (the application quitting).
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto give = [pending](bool trusted) {
        if (!*pending) return;
        auto once = std::move(*pending);
        *pending = nullptr;
        once(trusted);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [give, trust](QAbstractButton* clicked) { give(clicked == trust); });
    QObject::connect(box, &QMessageBox::finished, box, [give] { give(false); });
    QObject::connect(box, &QObject::destroyed, [give] { give(false); });
    // show(), not open(): open() would make it modal to its window only, and
    // the question concerns every window's connection to this server.
    box->show();
    return box;
}

void HostKeyAlert::install()
{
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion& question, std::function<void(bool)> answer) {
        open(question, QApplication::activeWindow(), std::move(answer));
    });
}

} // namespace vorel
