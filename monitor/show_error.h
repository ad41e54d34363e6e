#pragma once

#include <QString>

#include <atomic>
#include <memory>

// A box captioned "Error" with the stop-sign icon; returns when the user has closed it.
// Callable from either thread: from the receive thread it blocks only that thread.
void ShowError(const QString &text);

// The same box for the receive thread, which never waits for it: one kind of failure shows at
// most one box at a time. While the box is open, show() opens none and says so; the caller
// counts what it could not store. Any thread; closing the box may happen on another one.
class ErrorBoxGate
{
public:
    // True when a box was asked for; false while this gate's box is still open.
    bool show(const QString &text);
    bool isOpen() const { return m_open->load(std::memory_order_acquire); }

private:
    // Shared with the box's closing call, which may come after the receiver has gone.
    const std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
};
