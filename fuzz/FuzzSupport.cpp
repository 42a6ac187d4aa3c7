/*
 * Gives fuzz targets a silenced Qt and a scratch folder, and turns a failed setup step or check
 * into a message on stderr and an abort.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

void QuietMessageHandler(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type != QtFatalMsg)
        return;
    std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(Message));
    std::fflush(stderr);
}

} // namespace

void InstallQuietMessageHandler() {
    qInstallMessageHandler(QuietMessageHandler);
}

const QString& FuzzScratchDir() {
    // Both statics are built on the first call, so later calls in the process share one folder; an
    // abort skips their destructors and leaves the folder behind.
    static QTemporaryDir Dir(QDir::tempPath() + QStringLiteral("/zadir-fuzz-XXXXXX"));
    static const QString Path = Dir.isValid() ? Dir.path() : QString();
    if (Path.isEmpty())
        FuzzCheckFailed("scratch folder created", __FILE__, __LINE__);
    return Path;
}

void WriteScratchFile(const QString& Path, const QByteArray& Data) {
    QFile File(Path);
    // A short write counts as a failure too, or the target would test other bytes than its input.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
        FuzzCheckFailed("scratch file written", __FILE__, __LINE__);
}

void FuzzCheckFailed(const char* Condition, const char* File, int Line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", File, Line, Condition);
    std::fflush(stderr);
    std::abort();
}
