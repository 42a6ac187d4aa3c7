// Sets a progress bar from a loop that talks to the module. A bar whose shown value changes
// repaints itself at once, inside the caller, and a repaint costs about half a millisecond: done
// between the module's answer and the next command's pause, that adds to every command that
// carries one. The painter keeps the latest value instead and sets it from the next pass of the
// event loop, which is the next command's pause, at most once a frame; the start and the end of
// a range are set at once, so that the bar never shows less than was done when a loop ends.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QProgressBar;

class TBarPainter {
public:
    explicit TBarPainter(QProgressBar& Bar);
    // A value still waiting for the event loop is set now.
    ~TBarPainter();
    TBarPainter(const TBarPainter&) = delete;
    TBarPainter& operator=(const TBarPainter&) = delete;

    void SetProgress(int Value, int Minimum, int Maximum);

private:
    static constexpr qint64 kFrameMs = 16;
    void Apply();

    QPointer<QProgressBar> FBar;
    int FValue = 0, FMinimum = 0, FMaximum = 0;
    bool FPosted = false;
    QElapsedTimer FLastSet;
    // Calls posted to the event loop die with the painter.
    QObject FContext;
};
