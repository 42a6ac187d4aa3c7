#include "session/RunJournal.h"

#include "files/ProgramFiles.h"
#include "host/ModuleLocks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A journal names a few targets; anything larger is no journal of ours.
constexpr qint64 kMaxJournalSize = 16 * 1024;

} // namespace

QString TRunJournal::TargetWords() const {
    QStringList Words;
    for (TTarget Target : ImageTargets)
        if (Targets[Target])
            Words << QString::fromLatin1(TargetInfo(Target).Name);
    if (Words.size() < 2)
        return Words.join(QString());
    const QString Last = Words.takeLast();
    return Words.join(QStringLiteral(", ")) + QStringLiteral(" and ") + Last;
}

QString TRunJournals::FileName(const QString& Serial) {
    return QStringLiteral("run-%1.journal").arg(SerialFileNamePart(Serial));
}

QString TRunJournals::PathOf(const QString& Serial) const {
    return FFolder + FileName(Serial);
}

TCheckResult TRunJournals::Begin(const TRunJournal& Journal) const {
    if (!Kept())
        return TCheckResult::Failure(QStringLiteral("no data folder for the run journal"));
    QJsonArray Keys;
    for (TTarget Target : ImageTargets)
        if (Journal.Targets[Target])
            Keys.append(QString::fromLatin1(TargetInfo(Target).Key));
    const QJsonObject Document{{"serial", Journal.Serial},
                               {"started", Journal.Started.toUTC().toString(Qt::ISODate)},
                               {"program", Journal.Program},
                               {"pid", Journal.Pid},
                               {"targets", Keys},
                               {"bundle", Journal.Bundle}};
    return WriteProgramFile(PathOf(Journal.Serial), QJsonDocument(Document).toJson(QJsonDocument::Compact));
}

TCheckResult TRunJournals::End(const QString& Serial) const {
    if (!Kept())
        return TCheckResult::Success();
    return RemoveProgramFile(PathOf(Serial));
}

std::optional<TRunJournal> TRunJournals::Leftover(const QString& Serial) const {
    if (!Kept())
        return std::nullopt;
    const TFileContent File = ReadProgramFile(PathOf(Serial), kMaxJournalSize);
    // What is no file of ours (a folder, a link, a device) is no journal; the next run refuses to start
    // until its place is free, and says so.
    if (File.Missing || File.NotRegular)
        return std::nullopt;
    TRunJournal Journal;
    Journal.Serial = Serial;
    const QJsonObject Document = QJsonDocument::fromJson(File.Data).object();
    Journal.Started = QDateTime::fromString(Document.value(QLatin1String("started")).toString(), Qt::ISODate);
    Journal.Program = Document.value(QLatin1String("program")).toString();
    Journal.Pid = Document.value(QLatin1String("pid")).toInteger();
    Journal.Bundle = Document.value(QLatin1String("bundle")).toBool();
    bool Named = false;
    for (const QJsonValue& Key : Document.value(QLatin1String("targets")).toArray()) {
        const QByteArray Text = Key.toString().toLatin1();
        if (const std::optional<TTarget> Target = TargetOfKey(Text.constData(), size_t(Text.size())))
            if (*Target != tgBundle)
                Named = Journal.Targets[*Target] = true;
    }
    // A journal cut short by the stop it records, or one that names nothing known, still says that a
    // run did not end: it may have touched any target.
    if (!Named) {
        for (TTarget Target : ImageTargets)
            Journal.Targets[Target] = true;
        Journal.Bundle = true;
    }
    return Journal;
}
