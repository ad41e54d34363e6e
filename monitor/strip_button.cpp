/*
 * Makes a flat tool button owned by parent. The tip doubles as its accessible name, so screen
 * readers get more than its short text.
 */
#include "strip_button.h"

#include <QToolButton>

QToolButton *makeStripButton(QWidget *parent, const char *name, const QString &text,
                             const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
