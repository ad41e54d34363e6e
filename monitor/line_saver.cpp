#include "line_saver.h"

#include "line_model.h"
#include "line_selection.h"
#include "message_box.h"
#include "remembered_options.h"

#include <QAbstractItemView>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// A save that takes longer than this shows its progress.
constexpr int kProgressAfterMs = 400;
} // namespace

// A save in progress: its thread reports through the atomics, the GUI thread looks.
struct LineSaver::Task {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    SaveResult result;
    std::thread thread;
};

LineSaver::LineSaver(LineModel *model, QAbstractItemView *list, QWidget *window)
    : QObject(window), m_model(model), m_list(list), m_window(window)
{
    m_checkTimer.setInterval(50);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { check(); });
}

LineSaver::~LineSaver()
{
    if (m_task && m_task->thread.joinable())
        m_task->thread.join();
}

namespace
{

const QString kFolderKey = QStringLiteral("save/folder");
const QString kKindKey = QStringLiteral("save/kind");

struct Kind {
    SaveFormat format;
    QString filter;
};

// The dialog's kinds; each filter's first pattern is the suffix the dialog puts on the name
// when another kind is picked.
const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all = {
        {SaveFormat::PlainText, QStringLiteral("Plain text, one line a row (*.txt)")},
        {SaveFormat::TabSeparated,
         QStringLiteral("Tab-separated: time, sender, line with a header row (*.tsv)")},
        {SaveFormat::JsonLines,
         QStringLiteral("JSON Lines: one object a line, for jq and log shippers (*.jsonl)")},
    };
    return all;
}

const Kind &kindOf(SaveFormat format)
{
    for (const Kind &kind : kinds())
        if (kind.format == format)
            return kind;
    return kinds().front();
}

SaveFormat formatOfFilter(const QString &filter, SaveFormat otherwise)
{
    for (const Kind &kind : kinds())
        if (kind.filter == filter)
            return kind.format;
    return otherwise;
}

// The save dialog: a name with no suffix gets the suffix of the kind chosen when the user
// accepts, before the dialog asks whether to replace a file of that name.
class SaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        setDefaultSuffix(saveSuffix(formatOfFilter(selectedNameFilter(), SaveFormat::PlainText)));
        QFileDialog::accept();
    }
};

} // namespace

void LineSaver::chooseFileAndSave(Scope scope)
{
    if (m_task)
        return;
    const QSettings settings;
    // The kind and folder used last; at first plain text in the working folder.
    SaveFormat format = SaveFormat::PlainText;
    const QString kindKey = settings.value(kKindKey).toString();
    for (const Kind &kind : kinds())
        if (saveSuffix(kind.format) == kindKey)
            format = kind.format;
    QString folder = settings.value(kFolderKey).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();

    SaveDialog dialog(m_window,
                      scope == Scope::SelectedLines ? QStringLiteral("Save Selected Lines")
                      : scope == Scope::AllLines && m_model->isFiltering()
                          ? QStringLiteral("Save All Lines")
                      : m_model->isFiltering() ? QStringLiteral("Save Shown Lines")
                                               : QStringLiteral("Save Lines"),
                      folder);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const Kind &kind : kinds())
        filters.append(kind.filter);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(kindOf(format).filter);
    dialog.selectFile(suggestedSaveName(QDateTime::currentDateTime(), format));
    if (m_dialogShown)
        m_dialogShown(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const SaveTarget target = saveTarget(dialog.selectedFiles().constFirst(),
                                         formatOfFilter(dialog.selectedNameFilter(), format));
    rememberOption(kFolderKey, QFileInfo(target.fileName).absolutePath());
    rememberOption(kKindKey, saveSuffix(target.format));
    save(target.fileName, target.format, scope);
}

bool LineSaver::save(const QString &fileName, SaveFormat format, Scope scope)
{
    if (m_task)
        return false;
    SaveJob job;
    job.fileName = fileName;
    job.format = format;
    // What the list shows now; lines never move, so the thread reads them without the lock.
    job.lines = m_model->shownLines();
    // Rows of a filtered list are saved as the lines they show, a row of collapsed repeats as
    // every line it stands for.
    job.count = m_model->lineCount();
    if (scope == Scope::SelectedLines)
        job.rows = m_model->storeIndices(selectedRowRuns(m_list->selectionModel()));
    else if (scope == Scope::ShownLines && m_model->isFiltering())
        job.rows = m_model->allStoreIndices();
    auto task = std::make_unique<Task>();
    Task *t = task.get();
    try {
        task->thread = std::thread([t, job = std::move(job)] {
            try {
                t->result = saveLines(job, [t](std::size_t done, std::size_t total) {
                    t->done.store(done, std::memory_order_relaxed);
                    t->total.store(total, std::memory_order_relaxed);
                    return !t->cancel.load(std::memory_order_relaxed);
                });
            } catch (const std::exception &) {
                // QSaveFile discards its temporary file when it goes.
                t->result.status = SaveResult::Status::Failed;
                t->result.error = QStringLiteral("Could not save \"%1\": out of memory")
                                      .arg(QDir::toNativeSeparators(job.fileName));
            }
            t->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error &error) {
        tk::errorBox(
            QStringLiteral("Could not save \"%1\": %2")
                .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(error.what())),
            QStringLiteral("Error"));
        return true;
    }
    m_task = std::move(task);
    m_checkTimer.start();
    Q_EMIT busyChanged(true);
    return true;
}

void LineSaver::check()
{
    if (!m_task)
        return;
    if (!m_task->finished.load(std::memory_order_acquire)) {
        // Progress only where it takes more than a moment.
        if (!m_progress) {
            m_progress = new QProgressDialog(QStringLiteral("Saving lines\u2026"),
                                             QStringLiteral("Cancel"), 0, 1000, m_window);
            m_progress->setObjectName(QStringLiteral("saveProgress"));
            m_progress->setWindowModality(Qt::NonModal);
            m_progress->setMinimumDuration(kProgressAfterMs);
            m_progress->setAutoClose(false);
            m_progress->setAutoReset(false);
            connect(m_progress, &QProgressDialog::canceled, this, [this] {
                if (m_task)
                    m_task->cancel.store(true, std::memory_order_relaxed);
            });
        }
        const std::size_t total = m_task->total.load(std::memory_order_relaxed);
        const std::size_t done = m_task->done.load(std::memory_order_relaxed);
        m_progress->setValue(total ? int(done * 1000 / total) : 0);
        return;
    }
    m_checkTimer.stop();
    m_task->thread.join();
    const SaveResult result = m_task->result;
    m_task.reset();
    if (m_progress) {
        m_progress->hide(); // gone before an error box opens, not left behind it
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    Q_EMIT busyChanged(false);
    if (result.status == SaveResult::Status::Failed)
        tk::errorBox(result.error, QStringLiteral("Error"));
}
