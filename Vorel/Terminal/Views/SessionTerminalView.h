/*
 * Binds the life of a terminal view to that of its session object and gives the session an
 * interface free of widget details. Handlers and the delegate are set from outside, while the
 * view, its signal connection and the last applied look are kept here.
 */
#pragma once

#include "Sessions/SessionTerminal.h"

#include <QMetaObject>

#include <memory>
#include <optional>

namespace vorel {

// Defined in the source file; an incomplete type is enough for the pointer member.
class PullingTerminalView;
class TerminalView;

// A session's terminal as the view layer gives it: one terminal view,
// registered under the session's id for the session's life.
class SessionTerminalView : public SessionTerminal {
public:
    explicit SessionTerminalView(const QUuid& sessionId);
    // Must be defined where PullingTerminalView is complete, since destroying the unique_ptr
    // deletes the view.
    ~SessionTerminalView() override;
    // The signal lambda captures this object's address, so a copy could not share its wiring.
    SessionTerminalView(const SessionTerminalView&) = delete;
    SessionTerminalView& operator=(const SessionTerminalView&) = delete;

    // Valid as long as this object lives; the caller must not delete the view.
    TerminalView& view() const;

    void feed(QByteArrayView bytes) override;
    void processPendingOutput() override;
    qint64 pendingOutputBytes() const override;
    void setOutputHeld(bool held) override;
    void setOutputConsumedHandler(std::function<void(qint64 bytes)> handler) override;
    void setOutputPullHandler(std::function<void()> handler) override;
    void setDelegate(TerminalViewDelegate* delegate) override;
    void setOptionAsMeta(bool on) override;
    void registerOscHandler(int code, TerminalEngine::OscHandler handler) override;
    void setLineFeedWatcher(std::function<void()> watcher) override;
    const TerminalEngine& engine() const override;
    bool isAtBottom() const override;
    int columns() const override;
    int rows() const override;
    void focusIfShown() override;
    bool hasFocus() const override;
    QString selectedText() const override;
    void applyTheme(const TerminalTheme& theme, const QString& fontName, double fontSize) override;
    void applyTerminalSettings() override;
    void setBellFlash(bool on) override;
    bool jumpToPromptMark(PromptMarks& marks, PromptMarks::Direction direction) override;
    void beep() override;
    void setClipboardText(const QString& text) override;
    void openLink(const QString& link) override;

private:
    QUuid sessionId_;
    // Sole owner, so a parent widget that the view is placed in must not be destroyed before it
    // with the view still inside.
    std::unique_ptr<PullingTerminalView> view_;
    std::function<void(qint64)> outputConsumed_;
    QMetaObject::Connection outputConsumedConnection_;
    // Empty until the first theme is applied.
    std::optional<QString> lastThemeSignature_;
};

} // namespace vorel
