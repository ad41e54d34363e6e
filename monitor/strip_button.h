#pragma once

#include <QString>

class QToolButton;
class QWidget;

// A flat button of a strip below the list (find, filter), named for tests and screen readers.
// It takes no focus: the keys go on to the strip's text boxes, the buttons are for the mouse.
QToolButton *makeStripButton(QWidget *parent, const char *name, const QString &text,
                             const QString &tip);
