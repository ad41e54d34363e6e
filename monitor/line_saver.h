#pragma once

#include "line_save.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class LineModel;
class QAbstractItemView;
class QFileDialog;
class QProgressDialog;
class QWidget;

// Saves the lines a list shows, or its selected ones, to a file on a thread of its own: the
// file dialog, a progress dialog with "Cancel" when it takes more than a moment, and an
// "Error" box naming the file and the reason when it fails. One save at a time.
class LineSaver : public QObject
{
    Q_OBJECT

public:
    // Saves what model shows; the selection is list's. Dialogs open over window.
    LineSaver(LineModel *model, QAbstractItemView *list, QWidget *window);
    // A save under way is let finish: the user asked for the file.
    ~LineSaver() override;

    // Which lines a save takes: every line held, the lines a filtered list shows (every line
    // when not filtered), or the selected ones.
    enum class Scope { AllLines, ShownLines, SelectedLines };

    // Asks for a file and a kind, then saves. The dialog opens in the folder and with the
    // kind used last, and offers a name with the date and time.
    void chooseFileAndSave(Scope scope);
    void chooseFileAndSave(bool selectedOnly)
    {
        chooseFileAndSave(selectedOnly ? Scope::SelectedLines : Scope::ShownLines);
    }
    // Saves to fileName. False when a save is still running.
    bool save(const QString &fileName, SaveFormat format, Scope scope);
    bool save(const QString &fileName, SaveFormat format, bool selectedOnly)
    {
        return save(fileName, format, selectedOnly ? Scope::SelectedLines : Scope::ShownLines);
    }
    bool isBusy() const { return m_task != nullptr; }

    // For tests: called with the save dialog just before it opens (to fill it in and close it).
    void setDialogHook(std::function<void(QFileDialog *)> hook) { m_dialogShown = std::move(hook); }

Q_SIGNALS:
    // A save started, or ended (saved, cancelled or failed).
    void busyChanged(bool busy);

private:
    struct Task;
    void check();

    LineModel *m_model;
    QAbstractItemView *m_list;
    QWidget *m_window;
    std::unique_ptr<Task> m_task;
    QTimer m_checkTimer;
    QProgressDialog *m_progress = nullptr;
    std::function<void(QFileDialog *)> m_dialogShown;
};
