#include "show_error.h"

#include "message_box.h"

void ShowError(const QString &text)
{
    tk::errorBox(text, QStringLiteral("Error"));
}

bool ErrorBoxGate::show(const QString &text)
{
    if (m_open->exchange(true, std::memory_order_acq_rel))
        return false;
    try {
        // The closing call holds only a shared pointer: it fits std::function's own room, so
        // passing it needs no memory, which may be what ran out.
        tk::errorBoxWithoutWaiting(text, QStringLiteral("Error"), [open = m_open] {
            open->store(false, std::memory_order_release);
        });
    } catch (...) {
        m_open->store(false, std::memory_order_release);
        throw;
    }
    return true;
}
