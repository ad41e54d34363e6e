#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TForm1;

// What the command line asks of the window: fields set as if typed, "Listen" ticked.
struct CommandLineOptions {
    std::optional<QString> port;
    std::optional<QString> cycle;
    bool listen = false;
    // --record FILE: recording from the start (the suffix picks the kind, as in Save), with
    // rotation at recordMegabytes (0: never by size) and each day, recordKeep files kept.
    std::optional<QString> record;
    std::optional<QString> recordMegabytes;
    std::optional<QString> recordKeep;
    bool recordDaily = false;
    // "Accept Long Datagrams" ticked, as if chosen in the menu: it stays on for later runs.
    bool longDatagrams = false;
    // "Collapse Repeats" ticked, as if chosen in the menu: it stays on for later runs.
    bool collapseRepeats = false;
};

// Whether text reads as the calculator would take it from a user: numbers (digits with at most
// one "." or ",") joined by "+", "-", "*", "/", spaces around them, a sign in front. Letters
// cannot be typed into the fields at all, and the calculator reads a missing number as 0, so
// "abc" or "5*" given on a command line would become 0 unnoticed: they are refused instead.
bool readsAsTyped(const QString &text);

// Sets the fields as a user would type them and leave them: the calculator, then the field's
// formatting; ticks the options asked for, then starts recording when asked. The first field
// or option that ends in an error gives its message ("--port: ...", "--record: Could not record
// to ..."); empty when all went well.
QString applyCommandLine(TForm1 &window, const CommandLineOptions &options);
