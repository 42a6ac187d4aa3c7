// The tests see the window as a user does: its controls by object name, their visible state and
// the log, never the window's own fields.
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <QtTest>

#include <functional>

// The control named Name; a missing one ends the test program, since every later check would be void.
template <typename T> T* Control(const QWidget& Window, const char* Name) {
    T* Found = Window.findChild<T*>(QString::fromLatin1(Name));
    if (!Found)
        qFatal("The window has no %s named %s", T::staticMetaObject.className(), Name);
    return Found;
}

inline QAction* MenuAction(const QWidget& Window, const char* Name) {
    return Control<QAction>(Window, Name);
}

// Everything the log window shows.
inline QString LogText(const QWidget& Window) {
    return Control<QPlainTextEdit>(Window, "mmLog")->toPlainText();
}

// Whether the window shows a module: the update group names it from its attach to its detach.
inline bool ModuleShown(const QWidget& Window) {
    return Control<QGroupBox>(Window, "gbLog")->title() != QLatin1String("Update");
}

// The status countdown's seconds pass at once: a running countdown ends now, with what its end
// does (the version read). Returns whether one was running.
inline bool EndCountdown(const QWidget& Window) {
    auto* Countdown = Control<QVariantAnimation>(Window, "faPosition");
    if (Countdown->state() != QAbstractAnimation::Running)
        return false;
    Countdown->setCurrentTime(Countdown->totalDuration());
    return true;
}

// The window's data folder in the test's scratch home, where it keeps its log and databases.
inline QString DataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Vendrel/");
}

// Tells OnEvent the type of every event that Target receives while the watch lives.
class TEventWatch : public QObject {
public:
    TEventWatch(QObject* Target, std::function<void(QEvent::Type)> OnEvent)
        : FTarget(Target), FOnEvent(std::move(OnEvent)) {
        Target->installEventFilter(this);
    }
    ~TEventWatch() override {
        if (FTarget)
            FTarget->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        FOnEvent(Event->type());
        return false;
    }

private:
    QPointer<QObject> FTarget;
    std::function<void(QEvent::Type)> FOnEvent;
};
