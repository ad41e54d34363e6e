/*
 * Keeps the list's highlight rules in a QSettings array, edits them in a table dialog and hands
 * the enabled set, compiled, to the delegate. The constructor reads the remembered rules, or the
 * ready ones when none were ever stored, builds the "Highlight Lines" toggle and the "Highlight
 * Rules…" action and applies them. Accepting the dialog calls setRules, which writes the array and
 * the toggle and applies again; apply compiles nothing while the toggle is off and gives the
 * delegate no rules when the compiled set is empty. RulesDialog holds one table row per rule and
 * turns the rows back into rules, refusing OK while a row is invalid.
 */
#include "line_highlights.h"

#include "line_delegate.h"
#include "remembered_options.h"

#include <QAction>
#include <QBoxLayout>
#include <QColor>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QModelIndex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QWidget>

namespace
{

// QSettings key of the "Highlight Lines" toggle.
const QString kOnKey = QStringLiteral("highlight/on");
// QSettings array prefix under which each rule's text, pattern, matchCase, on and colour values
// are written.
const QString kRulesKey = QStringLiteral("highlight/rules");

// A blue that reads apart from the ready rules' red and amber.
constexpr std::uint32_t kLikeThisColour = 0x1F6FD0;

// Column order of the dialog's table; Columns is the count, used to size the table and to move
// every cell of a row.
enum Column { OnColumn, TextColumn, PatternColumn, CaseColumn, ColourColumn, Columns };

// Without a stored array size no rules were ever written, and the ready rules are returned
// instead.
std::vector<HighlightRule> rememberedRules()
{
    QSettings settings;
    if (!settings.contains(kRulesKey + QStringLiteral("/size")))
        return readyHighlightRules();
    std::vector<HighlightRule> rules;
    const int count = settings.beginReadArray(kRulesKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        HighlightRule rule;
        rule.text = settings.value(QStringLiteral("text")).toString();
        rule.regex = settings.value(QStringLiteral("pattern"), false).toBool();
        rule.matchCase = settings.value(QStringLiteral("matchCase"), false).toBool();
        rule.enabled = settings.value(QStringLiteral("on"), true).toBool();
        const QColor colour(settings.value(QStringLiteral("colour")).toString());
        // A missing or unreadable colour falls back to the same value a rule added in the dialog
        // starts with; the mask keeps only the 24 RGB bits, dropping alpha.
        rule.colour = colour.isValid() ? colour.rgb() & 0xFFFFFF : 0xD01B1B;
        rules.push_back(rule);
    }
    settings.endArray();
    return rules;
}

// Checkable and selectable but not editable, so the cell holds a check box and no typed text.
QTableWidgetItem *checkItem(bool on)
{
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem *colourItem(const QColor &colour)
{
    auto *item = new QTableWidgetItem(colour.name());
    item->setBackground(colour);
    // Text is white on dark colours and black on light ones, split at lightness 128, so the
    // colour's name stays readable on its own background.
    item->setForeground(colour.lightness() < 128 ? Qt::white : Qt::black);
    return item;
}

// The rules as a table: on, text or pattern, ".*", "Aa", colour (a name or #rrggbb, or
// "Colour…"); OK applies them unless a pattern does not compile.
class RulesDialog : public QDialog
{
public:
    RulesDialog(QWidget *parent, const std::vector<HighlightRule> &rules)
        : QDialog(parent), m_table(new QTableWidget(0, Columns, this)), m_error(new QLabel(this))
    {
        setWindowTitle(QStringLiteral("Highlight Rules"));
        setObjectName(QStringLiteral("highlightRulesDialog"));
        m_table->setObjectName(QStringLiteral("highlightRulesTable"));
        m_table->setHorizontalHeaderLabels({QStringLiteral("On"), QStringLiteral("Text or pattern"),
                                            QStringLiteral(".*"), QStringLiteral("Aa"),
                                            QStringLiteral("Colour")});
        // The three check box columns take only their content's width; the text column stretches
        // to fill the rest.
        for (const int column : {OnColumn, PatternColumn, CaseColumn})
            m_table->horizontalHeader()->setSectionResizeMode(column,
                                                              QHeaderView::ResizeToContents);
        m_table->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const HighlightRule &rule : rules)
            addRow(rule);
        m_error->setTextFormat(Qt::PlainText);
        m_error->setWordWrap(true);
        m_error->hide();

        auto *buttons = new QHBoxLayout;
        // Makes a push button, connects its clicked signal to the given handler and adds it to the
        // button row.
        const auto button = [&](const QString &text, auto &&clicked) {
            auto *b = new QPushButton(text, this);
            connect(b, &QPushButton::clicked, this, clicked);
            buttons->addWidget(b);
        };
        button(QStringLiteral("Add"), [this] {
            // A new rule is empty plain text, not case-matched, enabled, with the default colour;
            // its text cell goes into editing at once.
            addRow({QString(), false, false, 0xD01B1B, true});
            m_table->editItem(m_table->item(m_table->rowCount() - 1, TextColumn));
        });
        button(QStringLiteral("Remove"), [this] { m_table->removeRow(m_table->currentRow()); });
        button(QStringLiteral("Up"), [this] { moveRow(-1); });
        button(QStringLiteral("Down"), [this] { moveRow(1); });
        button(QStringLiteral("Colour\u2026"), [this] {
            const int row = m_table->currentRow();
            if (row < 0)
                return;
            // The colour picker starts at the row's current colour; cancelling returns an invalid
            // colour and the cell is left as it was.
            const QColor chosen =
                QColorDialog::getColor(QColor(m_table->item(row, ColourColumn)->text()), this);
            if (chosen.isValid())
                m_table->setItem(row, ColourColumn, colourItem(chosen));
        });
        buttons->addStretch();
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(box, &QDialogButtonBox::accepted, this, &RulesDialog::tryAccept);
        connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("A line takes the colour of the first rule "
                                                    "that matches it."),
                                     this));
        layout->addWidget(m_table);
        layout->addLayout(buttons);
        layout->addWidget(m_error);
        layout->addWidget(box);
        resize(560, 320);
    }

    // Appends a row for the rule and makes its text cell current, so a rule added from "Like This"
    // is selected when the dialog opens.
    void addRow(const HighlightRule &rule)
    {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, OnColumn, checkItem(rule.enabled));
        m_table->setItem(row, TextColumn, new QTableWidgetItem(rule.text));
        m_table->setItem(row, PatternColumn, checkItem(rule.regex));
        m_table->setItem(row, CaseColumn, checkItem(rule.matchCase));
        m_table->setItem(row, ColourColumn, colourItem(QColor::fromRgb(rule.colour)));
        m_table->setCurrentCell(row, TextColumn);
    }

    std::vector<HighlightRule> rules() const
    {
        std::vector<HighlightRule> out;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const auto checked = [&](int column) {
                return m_table->item(row, column)->checkState() == Qt::Checked;
            };
            // A colour that does not parse becomes 0 here; tryAccept refuses such a row before OK
            // applies the rules.
            const QColor colour(m_table->item(row, ColourColumn)->text().trimmed());
            out.push_back({m_table->item(row, TextColumn)->text(), checked(PatternColumn),
                           checked(CaseColumn), colour.isValid() ? colour.rgb() & 0xFFFFFF : 0,
                           checked(OnColumn)});
        }
        return out;
    }

private:
    // Swaps the current row with its neighbour by taking the items out of both rows and putting
    // them back crossed, so the items themselves move. Moving row 2 by -1 swaps rows 1 and 2 and
    // makes row 1 current; moving the first row up or the last down does nothing.
    void moveRow(int by)
    {
        const int row = m_table->currentRow();
        const int to = row + by;
        if (row < 0 || to < 0 || to >= m_table->rowCount())
            return;
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem *a = m_table->takeItem(row, column);
            QTableWidgetItem *b = m_table->takeItem(to, column);
            m_table->setItem(row, column, b);
            m_table->setItem(to, column, a);
        }
        m_table->setCurrentCell(to, TextColumn);
    }

    // Checks the rules top to bottom and stops at the first bad one, showing its 1-based number in
    // the error label while the dialog stays open. For a row with both a bad pattern and a bad
    // colour, the colour problem is the one shown.
    void tryAccept()
    {
        int row = 0;
        for (const HighlightRule &rule : rules()) {
            ++row;
            QString problem;
            if (rule.regex) {
                const QRegularExpression pattern(rule.text);
                if (!pattern.isValid())
                    problem = QStringLiteral("the pattern does not compile: %1")
                                  .arg(pattern.errorString());
            }
            if (!QColor(m_table->item(row - 1, ColourColumn)->text().trimmed()).isValid())
                problem = QStringLiteral("the colour is not one (a name or #rrggbb)");
            if (!problem.isEmpty()) {
                m_error->setText(QStringLiteral("Rule %1: %2.").arg(row).arg(problem));
                m_error->show();
                return;
            }
        }
        // accepted is emitted here, and openDialog's handler then applies the rules.
        accept();
    }

    QTableWidget *m_table;
    QLabel *m_error;
};

} // namespace

// Parented to the window, so this object is destroyed with it.
LineHighlights::LineHighlights(QWidget *window, QWidget *list, LineDelegate *delegate)
    : QObject(window), m_window(window), m_list(list), m_delegate(delegate),
      m_rules(rememberedRules())
{
    m_on = rememberedOptionAction(window, QStringLiteral("Highlight Lines"), kOnKey,
                                  [this](bool) { apply(); });
    m_edit = new QAction(QStringLiteral("Highlight Rules\u2026"), window);
    connect(m_edit, &QAction::triggered, this, [this] { openDialog(); });
    // Added to the window's actions, not only to menus.
    window->addAction(m_edit);
    apply();
}

void LineHighlights::setRules(std::vector<HighlightRule> rules)
{
    m_rules = std::move(rules);
    QSettings settings;
    // The array is rewritten with the new size.
    settings.beginWriteArray(kRulesKey, int(m_rules.size()));
    for (int i = 0; i < int(m_rules.size()); ++i) {
        const HighlightRule &rule = m_rules[std::size_t(i)];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("text"), rule.text);
        settings.setValue(QStringLiteral("pattern"), rule.regex);
        settings.setValue(QStringLiteral("matchCase"), rule.matchCase);
        settings.setValue(QStringLiteral("on"), rule.enabled);
        settings.setValue(QStringLiteral("colour"), QColor::fromRgb(rule.colour).name());
    }
    settings.endArray();
    // Written now, and said once when it cannot be, as every remembered option is.
    rememberOption(kOnKey, m_on->isChecked());
    apply();
}

void LineHighlights::apply()
{
    // With the option off the compiled set is built from no rules, which makes it empty.
    m_compiled.setRules(m_on->isChecked() ? m_rules : std::vector<HighlightRule>{});
    // An empty compiled set is passed as null, so the delegate draws rows as without rules.
    m_delegate->setHighlightRules(m_compiled.isEmpty() ? nullptr : &m_compiled);
    m_list->update();
    // The list's rows are drawn on its scroll area's viewport, found by Qt's object name, and
    // updating the list widget alone may leave the viewport unpainted.
    if (QWidget *viewport = m_list->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport")))
        viewport->update();
}

void LineHighlights::addMenuEntries(QMenu *menu, const QModelIndex &row)
{
    menu->addSeparator();
    menu->addAction(m_on);
    menu->addAction(m_edit);
    // An invalid index gives empty text, and the "Like This" entry is left out.
    const QString text = row.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        QAction *like = menu->addAction(QStringLiteral("Highlight Lines Like This\u2026"));
        // The row's text is captured by value, as it is used after the menu closes.
        connect(like, &QAction::triggered, this, [this, text] { openDialog(text); });
    }
}

QWidget *LineHighlights::openDialog(const QString &text)
{
    auto *dialog = new RulesDialog(m_window, m_rules);
    // Deleted when closed, whether by OK or Cancel.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!text.isEmpty())
        dialog->addRow({text, false, true, kLikeThisColour, true});
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        setRules(dialog->rules());
        m_on->setChecked(true); // rules just chosen are meant to show
    });
    // open() returns at once; the result arrives through the accepted signal.
    dialog->open();
    return dialog;
}
