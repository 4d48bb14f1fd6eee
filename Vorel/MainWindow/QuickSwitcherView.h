#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vorel {

class AppState;
class ConnectionStore;

// The quick switcher: a search field over a list of the open sessions and
// the saved connections, best matches first. Return runs the highlighted
// row, a click runs the clicked one, and either closes the switcher. While
// it is shown, Up, Down and Escape are its own wherever the keyboard is (a
// filter on the application, removed as soon as the switcher goes, so the
// terminal gets its arrow keys back); every other key goes on as usual.
class QuickSwitcherView : public QFrame {
    Q_OBJECT

public:
    struct Item {
        QString id;          // "s-" + session UUID or "c-" + connection UUID, upper case
        QString title;       // unmasked, for matching
        QString titleMasked; // as shown
        QString subtitle;
        QString icon;        // a symbol name: "terminal", "display", "cable.connector"
        std::function<void()> action;
    };

    // The state and the store outlive the view.
    QuickSwitcherView(AppState& state, ConnectionStore& connections, QWidget* parent = nullptr);
    ~QuickSwitcherView() override;

    // Every session, then every connection, as rows.
    static QList<Item> allItems(AppState& state, ConnectionStore& connections);
    // The rows matching a query, best first: a prefix of title + " " +
    // subtitle, then a substring, then the letters in order; ties keep
    // their order. An empty query (after trimming) keeps every row.
    static QList<Item> filtered(const QList<Item>& items, const QString& query);
    // 0 prefix, 1 substring, 2 letters in order; -1 no match.
    static int score(const QString& haystack, const QString& normalisedQuery);

    QList<Item> items() const;
    int highlighted() const { return m_highlighted; }
    // A row has been run: the switcher closed on a choice, not on Escape.
    bool chose() const { return m_chose; }
    QLineEdit* searchField() const { return m_search; }
    void runHighlighted();
    void runRow(int index);
    // Whether the view's key filter is installed now.
    bool filtering() const { return m_filtering; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void setHighlighted(int index);
    void close();
    void installFilter();
    void removeFilter();

    QPointer<AppState> m_state;
    ConnectionStore& m_connections;
    QLineEdit* m_search = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QScrollArea* m_scroll = nullptr;
    int m_highlighted = 0;
    bool m_filtering = false;
    bool m_chose = false;
};

// The switcher over a window: an invisible backdrop that closes it on a
// click, with the switcher 90 from the top, in the middle.
class QuickSwitcherOverlay : public QWidget {
    Q_OBJECT

public:
    QuickSwitcherOverlay(AppState& state, ConnectionStore& connections, QWidget* window);

    QuickSwitcherView* switcher() const { return m_switcher; }
    void place();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& m_state;
    QuickSwitcherView* m_switcher;
};

} // namespace vorel
