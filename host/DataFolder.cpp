/*
 * Picks the data folder by walking a short list of candidates in order of preference and taking
 * the first one that can be made and accepts a probe file. The first choice and the one after a
 * failure share this walk and differ only in where it starts and which notes it begins with.
 * Nothing is remembered between calls: the list is rebuilt each time, so a caller passes back the
 * path that failed.
 */
#include "host/DataFolder.h"

#include "files/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("Vendrel");

struct TCandidate {
    QString Folder;
    const char* Name;
};

QString Below(QStandardPaths::StandardLocation Location) {
    const QString Parent = QStandardPaths::writableLocation(Location);
    // An empty location would make a relative path: a folder below wherever the program started.
    return Parent.isEmpty() ? QString() : QDir(Parent).filePath(kFolderName);
}

QList<TCandidate> Candidates() {
    return {{DocumentsDataFolder(), "documents folder"}, {PrivateDataFolder(), "private folder"}};
}

// Made is not enough: a folder without write permission, or on a disk mounted read-only, takes no
// database.
TCheckResult Usable(const TCandidate& Candidate) {
    if (Candidate.Folder.isEmpty())
        return TCheckResult::Failure(QStringLiteral("its location is not known"));
    const TCheckResult Made = MakeProgramFolder(Candidate.Folder);
    if (!Made)
        return Made;
    // The process id keeps two running instances from removing each other's probe.
    const QString Probe =
        QDir(Candidate.Folder)
            .filePath(QStringLiteral(".write-test-%1").arg(QCoreApplication::applicationPid()));
    const TCheckResult Written = WriteProgramFile(Probe, QByteArrayLiteral("write test\n"));
    // Runs after a failed write too, so that no partial probe stays behind.
    RemoveProgramFile(Probe);
    return Written;
}

QString PassedOver(const TCandidate& Candidate, const QString& Reason) {
    return QStringLiteral("The %1 %2 is not used: %3")
        .arg(QString::fromLatin1(Candidate.Name), Candidate.Folder, Reason);
}

// A First at or past the end tries nothing and gives the empty path.
TDataFolderChoice ChooseFrom(qsizetype First, QStringList Notes) {
    const QList<TCandidate> All = Candidates();
    for (qsizetype I = First; I < All.size(); ++I) {
        const TCheckResult Check = Usable(All.at(I));
        if (Check) {
            if (I > 0)
                Notes << QStringLiteral("Data folder in use: %1").arg(All.at(I).Folder);
            return {All.at(I).Folder + QLatin1Char('/'), Notes};
        }
        Notes << PassedOver(All.at(I), Check.Reason);
    }
    Notes << QStringLiteral("No data folder: no firmware database, no downloads and no log file");
    return {QString(), Notes};
}

} // namespace

QString DocumentsDataFolder() {
    return Below(QStandardPaths::DocumentsLocation);
}

QString PrivateDataFolder() {
    return Below(QStandardPaths::GenericDataLocation);
}

TDataFolderChoice ChooseDataFolder() {
    return ChooseFrom(0, {});
}

TDataFolderChoice DataFolderAfter(const QString& Failed, const QString& Reason) {
    const QList<TCandidate> All = Candidates();
    for (qsizetype I = 0; I < All.size(); ++I) {
        // The Path handed out ends with "/" and the candidate does not; cleanPath makes
        // "/a/Vendrel/" equal "/a/Vendrel". After the private folder, I + 1 is 2 and the list is
        // exhausted.
        if (!All.at(I).Folder.isEmpty() && QDir::cleanPath(All.at(I).Folder) == QDir::cleanPath(Failed))
            return ChooseFrom(I + 1, {PassedOver(All.at(I), Reason)});
    }
    return ChooseFrom(All.size(), {QStringLiteral("The folder %1 is not used: %2").arg(Failed, Reason)});
}
