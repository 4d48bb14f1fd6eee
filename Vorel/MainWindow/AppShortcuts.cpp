#include "MainWindow/AppShortcuts.h"

#include <algorithm>

namespace vorel::AppShortcuts {

namespace {

constexpr auto ctrlShift = Qt::CTRL | Qt::SHIFT;
constexpr auto ctrlAlt = Qt::CTRL | Qt::ALT;

QList<Row> buildTable()
{
    using S = Scope;
    QList<Row> rows{
        // ---- application
        {Id::newConnection, S::application, {QKeySequence(ctrlShift | Qt::Key_N)}},
        {Id::newLocalTerminal, S::application, {QKeySequence(ctrlShift | Qt::Key_T)}},
        {Id::quit, S::application, {QKeySequence(ctrlShift | Qt::Key_Q)}},
        {Id::settings, S::application, {QKeySequence(ctrlShift | Qt::Key_Comma)}},
        {Id::cut, S::application, {QKeySequence(ctrlShift | Qt::Key_X)}},
        {Id::copy, S::application, {QKeySequence(ctrlShift | Qt::Key_C)}},
        {Id::paste, S::application, {QKeySequence(ctrlShift | Qt::Key_V)}},
        {Id::selectAll, S::application, {QKeySequence(ctrlShift | Qt::Key_A)}},
        {Id::toggleSidebar, S::application, {QKeySequence(ctrlAlt | Qt::Key_S)}},
        {Id::toggleAssistant, S::application, {QKeySequence(ctrlAlt | Qt::Key_A)}},
        {Id::toggleHistory, S::application, {QKeySequence(ctrlShift | Qt::Key_Y)}},
        {Id::hideAddresses, S::application, {QKeySequence(ctrlShift | Qt::Key_H)}},
        {Id::quickSwitcher, S::application, {QKeySequence(ctrlShift | Qt::Key_P)}},
        // Text size where Linux terminals put it: Ctrl+Shift+minus is Ctrl+_
        // (0x1F, undo in bash and emacs), which belongs to the shell. Plus
        // needs Shift on many layouts, where X reports Ctrl+Shift+plus; the
        // platform also offers that press as Ctrl+plus, which is what matches.
        {Id::makeTextBigger, S::application,
            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {Id::actualSize, S::application, {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {Id::makeTextSmaller, S::application, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {Id::broadcastInput, S::application, {QKeySequence(ctrlShift | Qt::Key_B)}},
        {Id::pasteFromVault, S::application, {QKeySequence(ctrlAlt | Qt::Key_V)}},
        {Id::optionAsMeta, S::application, {QKeySequence(ctrlShift | Qt::ALT | Qt::Key_O)}},
        {Id::nextTab, S::application, {QKeySequence(Qt::CTRL | Qt::Key_Tab)}},
        // X reports Shift+Tab as Backtab.
        {Id::previousTab, S::application,
            {QKeySequence(ctrlShift | Qt::Key_Tab), QKeySequence(ctrlShift | Qt::Key_Backtab)}},
        // ---- session
        {Id::closeTab, S::session, {QKeySequence(ctrlShift | Qt::Key_W)}},
        {Id::clearScreen, S::session, {QKeySequence(ctrlShift | Qt::Key_K)}},
        {Id::previousCommand, S::session, {QKeySequence(ctrlShift | Qt::Key_Up)}},
        {Id::nextCommand, S::session, {QKeySequence(ctrlShift | Qt::Key_Down)}},
        // ---- file table (forward Delete is not in it: it does nothing there)
        {Id::fileGoTo, S::fileTable, {QKeySequence(ctrlShift | Qt::Key_G)}},
        {Id::fileRefresh, S::fileTable, {QKeySequence(ctrlShift | Qt::Key_R)}},
        {Id::fileOpen, S::fileTable,
            {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::ALT | Qt::Key_Down)}, true},
        {Id::filePreview, S::fileTable, {QKeySequence(Qt::Key_Space)}},
        {Id::fileDelete, S::fileTable, {QKeySequence(ctrlShift | Qt::Key_Backspace)}},
        {Id::fileGoUp, S::fileTable, {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)}},
        // ---- remote canvas (as FreeRDP's own client)
        {Id::remoteFullScreen, S::remoteCanvas, {QKeySequence(ctrlAlt | Qt::Key_Return), QKeySequence(ctrlAlt | Qt::Key_Enter)}},
        // ---- panel fields
        {Id::send, S::panelField, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
    };
    // Tabs by number: Alt+1 ... Alt+9, as other Linux terminals (Ctrl+digit belongs to the shell).
    const Id tabs[] = {Id::tab1, Id::tab2, Id::tab3, Id::tab4, Id::tab5, Id::tab6, Id::tab7, Id::tab8, Id::tab9};
    for (int n = 0; n < 9; ++n)
        rows.push_back({tabs[n], S::application, {QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + n))}});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return int(a.id) < int(b.id); });
    return rows;
}

// The application commands a focused remote-desktop canvas keeps, the ones a
// user reaches for while a remote desktop has the keyboard; every other
// combination, Ctrl+C and Alt+Tab's kin included, belongs to the remote
// computer.
constexpr Id remoteCanvasKeeps[] = {Id::newConnection, Id::newLocalTerminal, Id::quickSwitcher, Id::quit};

QKeyCombination normalised(QKeyCombination key)
{
    return QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key());
}

} // namespace

const QList<Row>& table()
{
    static const QList<Row> rows = buildTable();
    return rows;
}

const Row& row(Id id)
{
    const QList<Row>& rows = table();
    const auto it = std::find_if(rows.begin(), rows.end(), [id](const Row& r) { return r.id == id; });
    Q_ASSERT(it != rows.end());
    return *it;
}

QKeySequence keys(Id id) { return row(id).keys.value(0); }

QList<QKeySequence> allKeys(Id id) { return row(id).keys; }

std::optional<Id> command(Scope scope, QKeyCombination key)
{
    const QKeyCombination wanted = normalised(key);
    // Keys as given first, so a row that takes any modifiers never hides one
    // that names them.
    for (const bool loosely : {false, true}) {
        for (const Row& r : table()) {
            if (r.scope != scope || (loosely && !r.anyModifiers)) continue;
            for (const QKeySequence& sequence : r.keys) {
                if (sequence.count() != 1) continue;
                const QKeyCombination own = normalised(sequence[0]);
                if (!loosely && own == wanted) return r.id;
                if (loosely && own.keyboardModifiers() == Qt::NoModifier && own.key() == wanted.key()) return r.id;
            }
        }
    }
    if (scope == Scope::remoteCanvas) {
        const std::optional<Id> application = command(Scope::application, key);
        for (const Id kept : remoteCanvasKeeps)
            if (application == kept) return kept;
    }
    return std::nullopt;
}

bool isWindowKey(QKeyCombination key)
{
    return command(Scope::application, key) || command(Scope::session, key);
}

bool isShiftedSymbol(QKeyCombination key)
{
    const Qt::KeyboardModifiers mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
    if (mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    const int k = key.key();
    const bool letterOrDigit = (k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9);
    const bool symbol = (k > Qt::Key_Space && k <= Qt::Key_AsciiTilde) || (k >= Qt::Key_exclamdown && k <= Qt::Key_ydiaeresis);
    return symbol && !letterOrDigit;
}

int tabNumber(Id id)
{
    const int n = int(id) - int(Id::tab1) + 1;
    return n >= 1 && n <= 9 ? n : 0;
}

} // namespace vorel::AppShortcuts
