#pragma once

#include "Services/WhatsNew.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QScrollArea;
class QVBoxLayout;

namespace vorel {

class WhatsNewStore;

// "What's New and Tips", laid over the main window's detail area: the title,
// hero cards, a grid of cards and extension offers, or an empty state; a box
// that silences it until there is something new, and "Done". Follows every
// change of the store's content.
class WhatsNewView : public QWidget {
    Q_OBJECT

public:
    WhatsNewView(WhatsNewStore& store, std::function<void()> onClose, QWidget* parent = nullptr);

    // Both "Done" buttons: silence when the box is ticked, then close.
    void close();
    QCheckBox* dontShowAgainBox() const { return m_dontShowAgain; }

    static constexpr int maximumColumnWidth = 980;

private:
    void rebuild();
    QWidget* offerRow(const WhatsNew::ExtensionOffer& offer);

    WhatsNewStore& m_store;
    std::function<void()> m_onClose;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_current = nullptr;
    QCheckBox* m_dontShowAgain = nullptr;
};

} // namespace vorel
