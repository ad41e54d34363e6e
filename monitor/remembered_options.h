#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QWidget;

// Writes an option remembered between runs (in QSettings' file) at once. When the file cannot
// be written (a read-only config folder, a full disk), an "Error" box says so, once a run,
// instead of the option being forgotten without a word; the option still applies until the
// program ends.
void rememberOption(const QString &key, const QVariant &value);

// A checkable action for a yes/no option remembered under key (off at first): checked as last
// time, remembered and handed to toggled on every change. Added to window, which owns it.
QAction *rememberedOptionAction(QWidget *window, const QString &text, const QString &key,
                                std::function<void(bool)> toggled);

// For tests: the next failure is said again.
void resetRememberedOptionsWarning();
