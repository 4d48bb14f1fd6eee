/*
 * Places a secret on the clipboard and later removes it only if the clipboard has not changed
 * since. Each copy records the generation it left; the timer, the quit signal and the destructor
 * all end in clearIfStillOurs(), which compares that record with the current count.
 */
#include "Vault/SecretClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace vorel {

namespace {

QClipboard* systemClipboard()
{
    // Null under a plain QCoreApplication, where there is no clipboard to ask for.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QString SecretClipboard::toastText()
{
    return QCoreApplication::translate("Vault", "Copied to clipboard — cleared in 30 seconds");
}

SecretClipboard::SecretClipboard(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_interval(interval)
{
    if (QClipboard* clipboard = systemClipboard()) {
        connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) ++m_generation;
        });
    }
    // At quit the platform may hand what we own to a clipboard manager, which
    // would keep the secret: it goes before that.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SecretClipboard::clearIfStillOurs);
}

SecretClipboard::~SecretClipboard()
{
    clearIfStillOurs();
}

void SecretClipboard::copySecretWithTimeout(const QString& text)
{
    QClipboard* clipboard = systemClipboard();
    if (!clipboard) return;
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of the data, hence the release().
    clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    // Our own change counts too; the mark is the generation it left.
    ++m_generation;
    const quint64 mark = m_generation;
    m_ourGeneration = mark;
    Q_EMIT toastRequested(toastText(), toastSeconds);
    QTimer::singleShot(m_interval, this, [this, mark] {
        // A newer copy has its own timer. If one copy left generation 2 and the next 4, the first
        // timer finds 4 and stops, so the second secret keeps its full interval.
        if (m_generation != mark) return;
        clearIfStillOurs();
    });
}

void SecretClipboard::clearIfStillOurs()
{
    if (m_ourGeneration == 0 || m_generation != m_ourGeneration) return;
    // Forgotten before clearing, so a later call from the timer, quit or the destructor does
    // nothing.
    m_ourGeneration = 0;
    if (QClipboard* clipboard = systemClipboard()) clipboard->clear(QClipboard::Clipboard);
}

} // namespace vorel
