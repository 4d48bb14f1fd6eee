/*
 * Shows one turn as its prompt with at most one kind of content below it, picked from the turn's
 * error, commands and raw reply. showTurn is the way in: when the kind changes, or a plan is
 * replaced, the old content is cleared and the new one built; otherwise the widgets there are
 * updated in place. Plans and plain replies are row sources that a lazy column reads by reference,
 * so a source has to be made before its column and destroyed after it.
 */
#include "Assistant/Views/TurnBlockView.h"

#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/LazyColumn.h"
#include "Assistant/Views/PanelText.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace vorel {

namespace {

constexpr int rowSpacing = 6;

// Rounds up, and counts an empty line as one: at 80 a line, 0 characters give 1, 80 give 1 and 81
// give 2. `perLine` must be above zero.
int linesFor(qsizetype characters, int perLine)
{
    return std::max<qsizetype>(1, (characters + perLine - 1) / perLine);
}

} // namespace

// A turn's planned commands as rows: the mark, the command (at most three
// lines, selectable) and its Run button.
class PlanRows final : public LazyColumn::Source {
public:
    PlanRows(QList<PlannedCommand> commands, const QPalette& palette,
        std::function<void(const PlannedCommand&)> run)
        : m_commands(std::move(commands))
        , m_run(std::move(run))
        , m_font(commandFont())
        , m_metrics(m_font)
    {
        // A faint tint of the text colour suits light and dark palettes alike. The name is taken
        // as HexArgb because the default form would lose the alpha and paint the row solid.
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.05f);
        m_style = QStringLiteral("QFrame#command { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb));
        // Never shown: it only tells how large a Run button wants to be, so that heights can be
        // estimated without making a row.
        const QPushButton sample(AIPanelView::tr("Run"));
        m_buttonHeight = sample.sizeHint().height();
        // Margins, the mark, the spacing and the button around the text.
        m_chrome = 8 + 8 + m_metrics.horizontalAdvance(QStringLiteral("\u26a0")) + 8 + 4 + 8 + sample.sizeHint().width() + 8;
    }

    const QList<PlannedCommand>& commands() const { return m_commands; }
    // Reaches only rows made from now on; TurnBlockView::setCanRun also updates those already
    // made.
    void setCanRun(bool canRun) { m_canRun = canRun; }

    int rowCount() const override { return int(m_commands.size()); }

    int estimatedHeight(int row, int width) const override
    {
        // The inner limits keep a zero character width from dividing and a column narrower than
        // the chrome from giving no characters at all. With a width of 500, a chrome of 100 and
        // characters 8 wide, 50 fit a line, so a command of 120 characters counts as 3 lines.
        const int perLine = std::max(1, (width - m_chrome) / std::max(1, m_metrics.averageCharWidth()));
        const int lines = std::min(3, linesFor(m_commands[row].command.size(), perLine));
        // The 16 is the row layout's top and bottom margin of 8 each. For a short command the
        // button is often the taller part, hence the larger of the two.
        return std::max(lines * m_metrics.lineSpacing() + 2, m_buttonHeight) + 16;
    }

    QWidget* makeRow(int index, QWidget* parent) const override
    {
        const PlannedCommand& command = m_commands[index];
        auto* row = new QFrame(parent);
        row->setObjectName(QStringLiteral("command"));
        row->setStyleSheet(m_style);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        auto* marker = new QLabel(command.dangerous ? QStringLiteral("\u26a0") : QStringLiteral("\u203a"), row);
        if (command.dangerous) marker->setStyleSheet(QStringLiteral("color: orange;"));
        layout->addWidget(marker);
        auto* text = selectableLabel(command.command, row);
        text->setObjectName(QStringLiteral("commandText"));
        text->setFont(m_font);
        // The same three-line limit and 2 extra pixels as in estimatedHeight; change them
        // together, or the estimates drift from the made rows.
        text->setMaximumHeight(3 * m_metrics.lineSpacing() + 2);
        layout->addWidget(text, 1);
        layout->addSpacing(4);
        auto* run = new QPushButton(AIPanelView::tr("Run"), row);
        // TurnBlockView::setCanRun finds the button by this name.
        run->setObjectName(QStringLiteral("run"));
        run->setEnabled(m_canRun);
        // The callback and the command are copied into the connection, so a click needs neither
        // the row's index nor this source.
        QObject::connect(run, &QPushButton::clicked, row, [run = m_run, command] { run(command); });
        layout->addWidget(run);
        return row;
    }

private:
    QList<PlannedCommand> m_commands;
    std::function<void(const PlannedCommand&)> m_run;
    QFont m_font;
    QFontMetrics m_metrics;
    QString m_style;
    int m_buttonHeight = 0;
    int m_chrome = 0;
    bool m_canRun = false;
};

// A shell reply, verbatim, as blocks of at most `blockLines` lines or
// `blockCharacters` characters (a longer line goes on in the next block), so
// that a growing reply changes only its last block.
class ReplyLines final : public LazyColumn::Source {
public:
    static constexpr int blockLines = 40;
    static constexpr qsizetype blockCharacters = 4096;

    ReplyLines()
        : m_font(commandFont())
        , m_metrics(m_font)
    {
    }

    qsizetype size() const { return m_text.size(); }

    // Adds the text; returns the first block that changed.
    int append(QStringView tail)
    {
        const int firstChanged = std::max(0, rowCount() - 1);
        m_text += tail;
        qsizetype start = m_starts.empty() ? 0 : m_starts.back();
        if (!m_starts.empty()) m_starts.pop_back();
        while (start < m_text.size()) {
            m_starts.push_back(start);
            const qsizetype limit = std::min(m_text.size(), start + blockCharacters);
            qsizetype end = start;
            int lines = 0;
            while (end < limit) {
                // The line break is taken in before the count is checked, so it belongs to the
                // block it ends and the next block begins with a fresh line.
                if (m_text[end++] == u'\n' && ++lines == blockLines) break;
            }
            // Text that ends exactly with a full block opens no empty block after it.
            if (end >= m_text.size()) break;
            start = end;
        }
        return firstChanged;
    }

    int rowCount() const override { return int(m_starts.size()); }

    int estimatedHeight(int row, int width) const override
    {
        const int perLine = std::max(1, width / std::max(1, m_metrics.averageCharWidth()));
        const QStringView text = block(row);
        int lines = 0;
        // Lines are counted one by one because each wraps on its own. A line break at the very end
        // adds an empty line, which the label shows too.
        for (const QStringView line : text.tokenize(u'\n')) lines += linesFor(line.size(), perLine);
        return std::max(1, lines) * m_metrics.lineSpacing() + 2;
    }

    QWidget* makeRow(int row, QWidget* parent) const override
    {
        QLabel* label = selectableLabel(block(row).toString(), parent);
        label->setObjectName(QStringLiteral("reply"));
        label->setFont(m_font);
        return label;
    }

private:
    // The view points into m_text and holds only until the next append, so makeRow gives its label
    // a copy.
    QStringView block(int row) const
    {
        const qsizetype start = m_starts[row];
        const qsizetype end = std::size_t(row) + 1 < m_starts.size() ? m_starts[row + 1] : m_text.size();
        QStringView text = QStringView(m_text).sliced(start, end - start);
        // The step to the next row already breaks the line, so keeping this line break would show
        // a blank line between blocks. The last block keeps its own.
        if (text.endsWith(u'\n') && std::size_t(row) + 1 < m_starts.size()) text.chop(1);
        return text;
    }

    QString m_text;
    std::vector<qsizetype> m_starts; // where each block begins
    QFont m_font;
    QFontMetrics m_metrics;
};

// Makes only the prompt; the content appears with the first call of showTurn. The scroll area is
// kept by reference and must outlive the view.
TurnBlockView::TurnBlockView(const AIChatModel::Turn& turn, QScrollArea& scrollArea, QWidget* parent)
    : QWidget(parent)
    , m_id(turn.id)
    , m_scrollArea(scrollArea)
{
    setObjectName(QStringLiteral("turn"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(rowSpacing);
    auto* prompt = selectableLabel(turn.prompt, this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setMargin(8);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.12f);
    prompt->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(tint.name(QColor::HexArgb)));
    m_column->addWidget(prompt);
}

TurnBlockView::~TurnBlockView()
{
    // The lazy column reads its source until it goes.
    clearContent();
}

// The order decides: an error hides any commands, and commands hide the raw reply they came with.
// The context matters only for a raw reply, so a change of remoteDesktop can swap a reply for its
// Markdown form but leaves a plan alone.
TurnBlockView::Content TurnBlockView::contentOf(const AIChatModel::Turn& turn, const Context& context)
{
    if (turn.error) return Content::error;
    if (!turn.commands.isEmpty()) return Content::plan;
    if (!turn.rawReply.isEmpty()) return context.remoteDesktop ? Content::markdown : Content::reply;
    return Content::nothing;
}

bool TurnBlockView::showTurn(const AIChatModel::Turn& turn, const Context& context)
{
    const Content wanted = contentOf(turn, context);
    // Has to be compared before m_context is overwritten.
    const bool canRunChanged = context.canRun != m_context.canRun;
    m_context = context;
    // The plan's list shares its storage with the turn's list, so the same address means the same
    // commands and no element needs comparing. A list that was changed or replaced has another
    // address, and the plan is rebuilt. m_plan is set whenever the shown content is a plan, which
    // the first test ensures before it is read.
    if (wanted != m_content || (wanted == Content::plan && turn.commands.constData() != m_plan->commands().constData())) {
        clearContent();
        m_content = wanted;
        switch (wanted) {
        case Content::nothing:
            break;
        case Content::error:
            m_error = selectableLabel(*turn.error, this);
            m_error->setObjectName(QStringLiteral("error"));
            m_error->setStyleSheet(QStringLiteral("color: red;"));
            m_body = m_error;
            m_column->addWidget(m_error);
            break;
        case Content::plan:
            showPlan(turn);
            break;
        case Content::reply:
            showReply(turn.rawReply);
            break;
        case Content::markdown:
            showMarkdown(turn.rawReply);
            break;
        }
        return true;
    }
    switch (m_content) {
    case Content::nothing:
        return false;
    case Content::error:
        if (m_error->text() == *turn.error) return false;
        m_error->setText(*turn.error);
        return true;
    case Content::plan:
        // Enabling or disabling buttons does not count as a change of what is shown, so the answer
        // stays false.
        if (canRunChanged) setCanRun(context.canRun);
        return false;
    case Content::reply:
        // Comparing lengths is enough while a reply only grows at its end; a new text of equal
        // length would go unnoticed.
        if (turn.rawReply.size() == m_shownReply) return false;
        showReply(turn.rawReply);
        return true;
    case Content::markdown:
        if (turn.rawReply.size() == m_shownReply) return false;
        showMarkdown(turn.rawReply);
        return true;
    }
    return false;
}

void TurnBlockView::clearContent()
{
    // The column goes first, since it holds a reference to m_plan or m_reply, which are released
    // further down. m_error and m_markdown name the same widget as m_body, so they are only set to
    // null and not deleted again.
    delete m_lazy;
    m_lazy = nullptr;
    delete m_body;
    m_body = nullptr;
    delete m_runAll;
    m_runAll = nullptr;
    m_error = nullptr;
    m_markdown = nullptr;
    m_plan.reset();
    m_reply.reset();
    m_shownReply = 0;
    m_content = Content::nothing;
}

void TurnBlockView::showPlan(const AIChatModel::Turn& turn)
{
    // The prompt is copied into the callback, so each run request carries the one the plan was
    // made for.
    m_plan = std::make_unique<PlanRows>(turn.commands, palette(),
        [this, prompt = turn.prompt](const PlannedCommand& command) { Q_EMIT runRequested(command, prompt); });
    m_plan->setCanRun(m_context.canRun);
    m_lazy = new LazyColumn(*m_plan, m_scrollArea, rowSpacing, this);
    m_lazy->setObjectName(QStringLiteral("commands"));
    m_column->addWidget(m_lazy);
    // A single command has its own Run button, so m_runAll stays null for it.
    if (turn.commands.size() >= 2) {
        m_runAll = new QPushButton(AIPanelView::tr("Run all"), this);
        m_runAll->setObjectName(QStringLiteral("runAll"));
        m_runAll->setFlat(true);
        m_runAll->setEnabled(m_context.canRun);
        connect(m_runAll, &QPushButton::clicked, this, [this] { Q_EMIT runAllRequested(m_id); });
        m_column->addWidget(m_runAll, 0, Qt::AlignLeft);
    }
}

void TurnBlockView::setCanRun(bool canRun)
{
    // Both steps are needed: the source's flag covers rows made later, the loop those that exist
    // now.
    m_plan->setCanRun(canRun);
    if (m_runAll) m_runAll->setEnabled(canRun);
    for (QWidget* row : m_lazy->madeRows())
        if (auto* run = row->findChild<QPushButton*>(QStringLiteral("run"))) run->setEnabled(canRun);
}

// Only the new text is copied: holding on to the model's own text would make
// every piece appended to it copy the whole reply.
void TurnBlockView::showReply(const QString& rawReply)
{
    if (!m_reply) {
        m_reply = std::make_unique<ReplyLines>();
        m_reply->append(rawReply);
        // No spacing, so that the blocks read as one unbroken text.
        m_lazy = new LazyColumn(*m_reply, m_scrollArea, 0, this);
        m_column->addWidget(m_lazy);
    } else {
        // The source's size says how much is already held: with 5000 characters held and 5300 in
        // the reply, the last 300 are appended. The reply must therefore begin with the text held
        // and never be shorter. The block number that append returns tells the column where to
        // start anew.
        m_lazy->rowsChanged(m_reply->append(QStringView(rawReply).sliced(m_reply->size())));
    }
    m_shownReply = rawReply.size();
}

void TurnBlockView::showMarkdown(const QString& rawReply)
{
    if (!m_markdown) {
        m_markdown = new QLabel(this);
        m_markdown->setObjectName(QStringLiteral("reply"));
        m_markdown->setTextFormat(Qt::RichText);
        m_markdown->setWordWrap(true);
        m_markdown->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // The link comes from a model's reply, so only web addresses are opened; a file or other
        // scheme does nothing. QUrl puts the scheme in lower case, so HTTP passes as well.
        connect(m_markdown, &QLabel::linkActivated, this, [](const QString& link) {
            const QUrl url(link);
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
        });
        m_body = m_markdown;
        m_column->addWidget(m_markdown);
    }
    // Converted whole each time, because later text can change how earlier Markdown reads, as when
    // a code fence is closed.
    m_markdown->setText(AIPanelView::markdownReplyHtml(rawReply));
    m_shownReply = rawReply.size();
}

} // namespace vorel
