/*
 * Applies command-line options to the main window through the same widgets a user would touch.
 * Each numeric value is first checked by readsAsTyped, then typed into its field and committed
 * with a simulated Enter key, so the field's own evaluation and formatting run. A value counts as
 * rejected if the field emits edError or GetValue throws. Menu options are ticked next, then the
 * recording options are merged into the current ones, and recording starts last. The first failure
 * returns a message that begins with its option name, and nothing after it is applied.
 */
#include "command_line.h"
#include "line_filter_controller.h"

#include "line_recording.h"
#include "tform1.h"

#include <numedit/exception.h>
#include <numedit/tnumedit.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>

namespace
{

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isOperator(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('*') ||
           c == QLatin1Char('/');
}

// One number of a calculation: digits with at most one decimal separator, at least one digit.
bool isNumber(QStringView operand)
{
    // Spaces around an operand are allowed, so "3 + 4" splits into " 3 " and " 4 ", and both pass.
    operand = operand.trimmed();
    int digits = 0;
    int separators = 0;
    for (QChar c : operand) {
        if (isDigit(c))
            ++digits;
        else if (c == QLatin1Char('.') || c == QLatin1Char(','))
            ++separators;
        else
            return false;
    }
    // One separator of either kind at most: "1,5" and "1.5" pass, while "1.2.3" and a lone "." do
    // not.
    return digits > 0 && separators <= 1;
}

// Runs the field's own steps for leaving it after typing text. False, with the reason in
// error, when the field rejects the text.
bool typeInto(TNumEdit *field, const QString &text, QString &error)
{
    if (!readsAsTyped(text)) {
        error = QStringLiteral("'%1' is not a number or a calculation of numbers").arg(text);
        return false;
    }
    bool rejected = false;
    // The lambda holds a reference to a local flag, so the connection must be removed before
    // returning; it covers only the Enter key below.
    const QMetaObject::Connection watch =
        QObject::connect(field, &TNumEdit::edError, field, [&rejected] { rejected = true; });
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    field->insert(text);
    // Enter evaluates and formats the text, as leaving the field would.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(field, &enter);
    QObject::disconnect(watch);
    if (rejected) {
        error = QStringLiteral("'%1' is not a valid value").arg(text);
        return false;
    }
    try {
        field->GetValue();
    } catch (const tk::Exception &reason) {
        error = QString::fromStdString(reason.message());
        return false;
    }
    return true;
}

} // namespace

bool readsAsTyped(const QString &text)
{
    QStringView rest = QStringView(text).trimmed();
    if (rest.isEmpty())
        return true; // an empty field, as the user may leave it
    // Only one leading sign is stripped, so "-5" passes, but "--5" leaves "-5", whose empty first
    // piece fails.
    if (!rest.isEmpty() && (rest.front() == QLatin1Char('+') || rest.front() == QLatin1Char('-')))
        rest = rest.mid(1);
    qsizetype start = 0;
    // The loop runs one past the end so the last piece is checked too, and each operator closes a
    // piece. "-3+4.5" loses its sign, then "3" and "4.5" pass; "5*" ends with an empty piece and
    // fails.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isOperator(rest[i]))
            continue;
        if (!isNumber(rest.mid(start, i - start)))
            return false;
        start = i + 1;
    }
    return true;
}

QString applyCommandLine(TForm1 &window, const CommandLineOptions &options)
{
    const struct {
        const char *option;
        const std::optional<QString> &text;
        TNumEdit *field;
    } fields[] = {{"--port", options.port, window.nePort()},
                  {"--cycle", options.cycle, window.neCycle()}};
    for (const auto &f : fields) {
        QString error;
        // Port comes before cycle, and the first rejected value returns at once, leaving every
        // later option unapplied.
        if (f.text && !typeInto(f.field, *f.text, error))
            return QStringLiteral("%1: %2").arg(QLatin1String(f.option), error);
    }
    if (options.longDatagrams)
        window.longDatagramsAction()->setChecked(true);
    if (options.collapseRepeats)
        window.filter()->collapseAction()->setChecked(true);
    // The window opens with the focus where the tab order starts, as without options.
    window.nePort()->setFocus(Qt::OtherFocusReason);

    RecordOptions record = window.recording()->options();
    if (options.recordMegabytes) {
        bool ok = false;
        const qulonglong megabytes = options.recordMegabytes->trimmed().toULongLong(&ok);
        if (!ok || megabytes > 1024 * 1024)
            return QStringLiteral("--record-size: '%1' is not a number of megabytes (0 to %2)")
                .arg(*options.recordMegabytes)
                .arg(1024 * 1024);
        // 5 megabytes gives 5,242,880 bytes; the largest allowed, 1,048,576, gives 2^40 bytes,
        // well within 64 bits.
        record.rotateBytes = std::uint64_t(megabytes) * 1024 * 1024;
    }
    if (options.recordKeep) {
        bool ok = false;
        const int keep = options.recordKeep->trimmed().toInt(&ok);
        if (!ok || keep < 1 || keep > 10000)
            return QStringLiteral("--record-keep: '%1' is not a number of files (1 to 10000)")
                .arg(*options.recordKeep);
        record.keepFiles = keep;
    }
    // This is always assigned, so leaving out the daily flag turns daily rotation off even if the
    // current options had it on.
    record.rotateDaily = options.recordDaily;
    // The options are set before start, so the recording begins with these rotation settings.
    window.recording()->setOptions(record);
    if (options.record) {
        if (const QString error = window.recording()->start(*options.record); !error.isEmpty())
            return QStringLiteral("--record: %1").arg(error);
    }
    return {};
}
