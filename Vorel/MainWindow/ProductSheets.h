#pragma once

#include "Core/AppEnvironment.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vorel {

class FeedbackSheet;
class SettingsView;
class UpdateNotice;
class WhatsNewView;

// What the main window shows of the settings and the product services: the
// settings sheet, the feedback sheet, the what's-new overlay on the detail
// area, the update notice, and the start task's crash-report offer and
// what's-new check. Each sheet is shown exactly while the central state asks
// for it, and closing it clears that state.
class ProductSheets : public QObject {
    Q_OBJECT

public:
    ProductSheets(QWidget& window, const AppEnvironment& environment, QWidget* detailArea, QWidget* noticeHost);

    // The crash-report offer, then the what's-new check and refresh. While
    // the launch gate says the window is locked, both wait for
    // releaseLaunchSheets().
    void runStartTask();
    void setLaunchGate(std::function<bool()> locked) { m_locked = std::move(locked); }
    void releaseLaunchSheets();

    // Follows the central state's field (an AppState::Field).
    void stateChanged(int field);

    SettingsView* settingsSheet() const;
    FeedbackSheet* feedbackSheet() const;
    WhatsNewView* whatsNewOverlay() const;
    UpdateNotice* updateNotice() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void presentSettings();
    void presentFeedback();
    void presentWhatsNew();
    void placeOverlays();

    QWidget& m_window;
    AppEnvironment m_environment;
    QPointer<QWidget> m_detailArea;
    QPointer<QWidget> m_noticeHost;
    std::function<bool()> m_locked;
    bool m_launchSheetsWaiting = false;
    std::size_t m_sessionCount = 0;
    QPointer<SettingsView> m_settings;
    QPointer<FeedbackSheet> m_feedback;
    QPointer<WhatsNewView> m_whatsNew;
    QPointer<UpdateNotice> m_notice;
};

} // namespace vorel
