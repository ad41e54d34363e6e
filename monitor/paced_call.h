#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs an action at once when at least a given time has passed since it last ran, else once
// when that time is up: any number of requests meanwhile fold into that one run. For work
// that many events ask for but a person reads only a few times a second.
class PacedCall : public QObject
{
public:
    explicit PacedCall(std::function<void()> action, QObject *parent = nullptr);

    void request(int intervalMs);
    // Runs the action now; a run that was waiting is dropped.
    void runNow();
    // Within the action: the time since the run before, in ms (since construction for the first).
    double gapMs() const { return m_gapMs; }

private:
    std::function<void()> m_action;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
    double m_gapMs = 0;
};
