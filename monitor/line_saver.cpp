#include "line_saver.h"

#include "line_model.h"
#include "message_box.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>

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

void LineSaver::chooseFileAndSave(bool selectedOnly)
{
    if (m_task)
        return;
    const QString plain = QStringLiteral("Plain text, one line a row (*.txt)");
    const QString tabs = QStringLiteral("Tab-separated: arrival time, sender, line (*.tsv *.txt)");
    QString filter = plain;
    const QString fileName = QFileDialog::getSaveFileName(
        m_window,
        selectedOnly ? QStringLiteral("Save Selected Lines") : QStringLiteral("Save Lines"),
        QString(), plain + QStringLiteral(";;") + tabs, &filter);
    if (fileName.isEmpty())
        return;
    save(fileName, filter == tabs ? SaveFormat::TabSeparated : SaveFormat::PlainText,
         selectedOnly);
}

bool LineSaver::save(const QString &fileName, SaveFormat format, bool selectedOnly)
{
    if (m_task)
        return false;
    SaveJob job;
    job.fileName = fileName;
    job.format = format;
    // What the list shows now; lines never move, so the thread reads them without the lock.
    job.lines = m_model->shownLines();
    job.count = std::size_t(m_model->rowCount());
    if (selectedOnly) {
        std::vector<std::uint32_t> rows;
        for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
            rows.push_back(std::uint32_t(index.row()));
        std::sort(rows.begin(), rows.end());
        job.rows = std::move(rows);
    }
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
