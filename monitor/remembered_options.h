#pragma once

#include <QString>
#include <QVariant>

// Writes an option remembered between runs (in QSettings' file) at once. When the file cannot
// be written (a read-only config folder, a full disk), an "Error" box says so, once a run,
// instead of the option being forgotten without a word; the option still applies until the
// program ends.
void rememberOption(const QString &key, const QVariant &value);

// For tests: the next failure is said again.
void resetRememberedOptionsWarning();
