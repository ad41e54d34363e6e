#pragma once

#include "line_store.h"
#include "paced_call.h"
#include "view_pacer.h"

#include <QObject>

#include <functional>

class LineModel;

// Turns "lines arrived" into paced view updates: at most one per frame while lines trickle in,
// fewer while they flood (ViewPacer). Its one input is a store snapshot, taken when an update
// is due; its one output is the model's rows, followed by updated(). Memory a clear let go of is
// freed here, after the model has let go of it, outside any lock.
class LineFeed : public QObject
{
    Q_OBJECT

public:
    using SnapshotSource = std::function<LineStore::Snapshot()>;

    // source is asked for a snapshot on the GUI thread when an update is due (the receiver's
    // linesForView(), which also re-arms its notification).
    LineFeed(SnapshotSource source, LineModel *model, QObject *parent = nullptr);

    // Lines arrived: an update now, or when the pace allows.
    void linesArrived();
    // An update now, whatever the pace ("Clear", a released hold).
    void update();
    // The least time between two updates now, in ms: longer while lines flood in.
    int intervalMs() const { return m_pacer.intervalMs(); }

Q_SIGNALS:
    // After the model took a snapshot; added rows are shown for the first time (after a clear,
    // every row). The snapshot's lines are still held while this is emitted.
    void updated(int added);

private:
    void show();

    SnapshotSource m_source;
    LineModel *m_model;
    PacedCall m_pace{[this] { show(); }};
    ViewPacer m_pacer;
    double m_busyAtShown = 0; // the GUI thread's CPU time at the last update, ms
};
