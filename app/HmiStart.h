#pragma once

class QTimer;

// The automatic start of the operator interface (HMI) after a logon start
// of the launcher: once, as soon as the node's base application is master
// here.
class HmiStart
{
public:
    // One tick of the operator-interface timer: without the logon start the
    // timer stops; with it, once the base application is master on this
    // node, the timer stops and the HMI is opened; otherwise nothing happens
    // until the next tick.
    static void autoStartHmi(QTimer *hmiTimer);

    // Starts the operator-interface script "panel_viewer.bat" (this
    // platform's form of it) as a program of its own, without a shell, and
    // returns at once. False when it is missing or could not be started.
    static bool openHmi();
};
