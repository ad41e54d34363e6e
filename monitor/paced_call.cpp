/*
 * Folds bursts of requests into paced runs of an action. A request runs the action at once if the
 * interval has passed since the last run; otherwise it arms a single-shot timer for the remainder.
 * While the timer is armed, further requests are ignored.
 */
#include "paced_call.h"

#include <utility>

PacedCall::PacedCall(std::function<void()> action, QObject *parent)
    : QObject(parent), m_action(std::move(action))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { runNow(); });
    m_sinceRun.start();
}

void PacedCall::request(int intervalMs)
{
    if (m_timer.isActive())
        return;
    const qint64 since = m_sinceRun.elapsed();
    if (since >= intervalMs)
        runNow();
    else
        m_timer.start(int(intervalMs - since));
}

void PacedCall::runNow()
{
    m_timer.stop();
    m_gapMs = double(m_sinceRun.nsecsElapsed()) / 1e6;
    m_sinceRun.restart();
    m_action();
}
