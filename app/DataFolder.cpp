#include "app/DataFolder.h"

#include "files/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("Vendrel");

struct TCandidate {
    QString Folder;
    bool Private;
    const char* Name;
};

QString Below(QStandardPaths::StandardLocation Location) {
    const QString parent = QStandardPaths::writableLocation(Location);
    // An empty location would make a relative path: a folder below wherever the program started.
    return parent.isEmpty() ? QString() : QDir(parent).filePath(kFolderName);
}

// The order is the order of preference, and ChooseFrom and DataFolderAfter share its indexes.
QList<TCandidate> Candidates() {
    return {{DocumentsDataFolder(), false, "documents folder"},
            {PrivateDataFolder(), true, "private folder"}};
}

// Made is not enough: a folder without write permission, or on a disk mounted read-only, takes no
// database.
TFileResult Usable(const TCandidate& Candidate) {
    if (Candidate.Folder.isEmpty())
        return TFileResult::Failure(QStringLiteral("its location is not known"));
    const TFileResult made = MakeProgramFolder(Candidate.Folder, Candidate.Private);
    if (!made)
        return made;
    const QString probe =
        QDir(Candidate.Folder)
            .filePath(QStringLiteral(".write-test-%1").arg(QCoreApplication::applicationPid()));
    const TFileResult written = WriteProgramFile(probe, QByteArrayLiteral("write test\n"));
    RemoveProgramFile(probe);
    return written;
}

QString PassedOver(const TCandidate& Candidate, const QString& Reason) {
    return QStringLiteral("The %1 %2 is not used: %3")
        .arg(QString::fromLatin1(Candidate.Name), Candidate.Folder, Reason);
}

TDataFolderChoice ChooseFrom(qsizetype First, QStringList Notes) {
    const QList<TCandidate> all = Candidates();
    for (qsizetype i = First; i < all.size(); ++i) {
        const TFileResult usable = Usable(all.at(i));
        if (usable) {
            if (i > 0)
                Notes << QStringLiteral("Data folder in use: %1").arg(all.at(i).Folder);
            return {all.at(i).Folder + QLatin1Char('/'), Notes};
        }
        Notes << PassedOver(all.at(i), usable.Reason);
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
    const QList<TCandidate> all = Candidates();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!all.at(i).Folder.isEmpty() && QDir::cleanPath(all.at(i).Folder) == QDir::cleanPath(Failed))
            return ChooseFrom(i + 1, {PassedOver(all.at(i), Reason)});
    }
    return ChooseFrom(all.size(), {QStringLiteral("The folder %1 is not used: %2").arg(Failed, Reason)});
}
