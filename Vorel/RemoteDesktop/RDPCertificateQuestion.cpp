/*
 * Builds the questions for a new and for a changed certificate, maps the chosen button to
 * FreeRDP's answer, and hands that button from one thread to another. The builders fix the button
 * order that resultFor() relies on, so the two must change together. They do no escaping
 * themselves: server texts have to pass through shown() or escaped() before they go into the
 * facts.
 */
#include "RemoteDesktop/RDPCertificateQuestion.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace vorel {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("RDP", text); }

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString certificateNote(quint32 flags)
{
    // The gateway is tested first, so its note wins when both flags are set.
    if (flags & RDPCertificateQuestion::flagGateway)
        return tr("This certificate belongs to the RD Gateway, not the server itself.");
    if (flags & RDPCertificateQuestion::flagRedirect) return tr("This certificate belongs to a redirection server.");
    return {};
}

QString joined(QStringList parts)
{
    // Without a note the first part is empty, and joining it would start the body with blank
    // lines.
    parts.removeAll(QString());
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

QString RDPCertificateQuestion::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Going by code points keeps a surrogate pair together as one character.
    for (char32_t c : text.toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
        if (control || isBidiControl(c))
            out += QStringLiteral("\\u{") + QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0') + u'}';
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString RDPCertificateQuestion::shown(const char* text)
{
    if (!text) return QStringLiteral("?");
    const QByteArray bytes(text);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    // One invalid sequence discards the whole text, not just the bad bytes.
    if (decoder.hasError()) return QStringLiteral("?");
    return escaped(decoded);
}

RDPCertificateQuestion RDPCertificateQuestion::firstUse(const RDPCertificateFacts& f)
{
    RDPCertificateQuestion q;
    QStringList parts{certificateNote(f.flags)};
    if (f.flags & flagMismatch)
        parts << tr("\u26a0\ufe0e The certificate's name (%1) does not match the host you're connecting to.").arg(f.commonName);
    // All texts go into one arg() call, which fills the places in a single pass, so a "%5" inside
    // a subject stays plain text.
    parts << tr("This is the first time you're connecting to %1:%2.\n\nSubject: %3\nIssuer: %4\nFingerprint:\n%5\n\n"
                "Only continue if you trust this server. Vorel will warn you if the certificate ever changes.")
                 .arg(f.host, QString::number(f.port), f.subject, f.issuer, f.fingerprint);
    q.body = joined(parts);
    q.title = tr("The identity of \u201c%1\u201d can\u2019t be verified.").arg(f.host);
    q.style = Style::warning;
    q.buttons = {tr("Trust & Connect"), tr("Connect Once"), tr("Cancel")};
    q.defaultButton = 0;
    q.cancelButton = 2;
    return q;
}

RDPCertificateQuestion RDPCertificateQuestion::changedCertificate(const RDPCertificateFacts& f)
{
    RDPCertificateQuestion q;
    q.changed = true;
    q.body = joined({certificateNote(f.flags),
        tr("The server at %1:%2 presented a DIFFERENT certificate than the last time you connected.\n\n"
           "New \u2014 subject: %3\nissuer: %4\nfingerprint:\n%5\n\n"
           "Old \u2014 subject: %6\nissuer: %7\nfingerprint:\n%8\n\n"
           "This can happen if the server was legitimately rebuilt \u2014 but it can also mean a man-in-the-middle "
           "attack. Only trust the new certificate if you're sure.")
            .arg(f.host, QString::number(f.port), f.subject, f.issuer, f.fingerprint, f.oldSubject, f.oldIssuer,
                f.oldFingerprint)});
    q.title = tr("\u26a0\ufe0e Certificate changed for \u201c%1\u201d").arg(f.host);
    q.style = Style::critical;
    q.buttons = {tr("Cancel"), tr("Trust New Certificate")};
    // The default and cancel buttons are the same here, so trusting the new certificate takes a
    // deliberate choice.
    q.defaultButton = 0;
    q.cancelButton = 0;
    return q;
}

unsigned RDPCertificateQuestion::resultFor(int button) const
{
    // The same index means different things in the two questions: button 1 gives 1 for a changed
    // certificate but 2 on first use. Other indexes fall through to reject.
    if (changed) return button == 1 ? 1 : 0;
    if (button == 0) return 1;
    if (button == 1) return 2;
    return 0;
}

void RDPCertificatePrompt::answer(int button)
{
    {
        std::lock_guard lock(mutex_);
        // This tests whether an answer is present, not its value, so button 0 counts as one.
        if (button_) return;
        button_ = button;
    }
    ready_.notify_all();
}

bool RDPCertificatePrompt::answered() const
{
    std::lock_guard lock(mutex_);
    return button_.has_value();
}

int RDPCertificatePrompt::wait()
{
    std::unique_lock lock(mutex_);
    // The predicate covers both an answer given before the wait began and a wakeup without one.
    ready_.wait(lock, [this] { return button_.has_value(); });
    return *button_;
}

} // namespace vorel
