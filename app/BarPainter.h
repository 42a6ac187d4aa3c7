// Sets a progress bar from a loop that talks to the module. A bar whose shown value changes
// repaints itself at once, inside the caller, and a repaint costs about half a millisecond: done
// between the module's answer and the next command's pause, that adds to every command that
// carries one. The painter keeps the latest value instead and sets it from the next pass of the
// event loop, which is the next command's pause, at most once a frame; the start and the end of
// a range are set at once. A value that came within a frame of the last one is set with the next
// value after the frame, or, when the loop stops sending (a slow answer, the loop's end), from the
// event pass after a timer saw it stop, or when the painter ends: the bar never stays short of
// what was done. A value outside the range is shown at the range's end.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QProgressBar;

// Draws a bar's text in two colours, each readable against what it stands on: ZadirOnAccent over
// the fill, ZadirText over the groove. The bar keeps its text, format and everything else; call
// once for each bar that shows a text.
void PaintBarTextInTwoColours(QProgressBar& Bar);

class TBarPainter {
public:
    // NowMs is a monotonic clock in milliseconds, the steady clock when empty; QuietMs how often
    // the painter looks whether the values stopped coming. Tests pass their own.
    explicit TBarPainter(QProgressBar& Bar, std::function<qint64()> NowMs = {}, int QuietMs = 2 * kFrameMs);
    ~TBarPainter();
    TBarPainter(const TBarPainter&) = delete;
    TBarPainter& operator=(const TBarPainter&) = delete;

    void SetProgress(int Value, int Minimum, int Maximum);

    static constexpr qint64 kFrameMs = 16;

private:
    void Post();
    void Apply();
    void OnQuiet();

    QPointer<QProgressBar> FBar;
    std::function<qint64()> FNowMs;
    int FValue = 0, FMinimum = 0, FMaximum = 0;
    // A value given but not yet set; a call to set it posted to the event loop.
    bool FPending = false, FPosted = false;
    // When a value was last set, once one was.
    std::optional<qint64> FLastSetMs;
    qint64 FLastCallMs = 0;
    // Calls posted to the event loop and the quiet timer die with the painter.
    QObject FContext;
    QTimer FQuiet;
};
