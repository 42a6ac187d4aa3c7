#include "update/TargetChoice.h"

QString ChoiceWords(const char* Source) {
    return QCoreApplication::translate("TargetChoice", Source);
}

namespace {

bool NamesFirmware(const TRecordsInUse& Records) {
    for (TTarget Target : ImageTargets)
        if (Records[Target] && Records[Target]->ValidVersion())
            return true;
    return false;
}

} // namespace

TDatabaseInUse DatabaseInUse(const TUpdateFirwmareVersion& Database, bool ForceLocal) {
    TDatabaseInUse InUse;
    auto UseSide = [&](bool Web) {
        for (const TTargetInfo& Info : Targets)
            InUse.Records[Info.Target] =
                Web ? Database.WebRecord(Info.Target) : Database.LocalRecord(Info.Target);
    };
    const bool Remote = Database.RemoteDatabaseAvailable();
    if (Remote) {
        UseSide(!ForceLocal);
        InUse.Online = !ForceLocal;
        InUse.Origin = ForceLocal
                           ? ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "local database (forced offline)"))
                           : ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "Vendrel database (online)"));
    }
    // A server's database that names no firmware leaves the local one in use, as when it is not there.
    if (Remote && !ForceLocal && !NamesFirmware(InUse.Records) && Database.LocalDatabaseAvailable()) {
        UseSide(false);
        InUse.Online = false;
        InUse.Origin = ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "local database (offline)"));
    } else if (!Remote && Database.LocalDatabaseAvailable()) {
        UseSide(false);
        InUse.Origin = ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "local database (offline)"));
    }
    if (NamesFirmware(InUse.Records))
        return InUse;
    InUse = TDatabaseInUse();
    InUse.Origin = ChoiceWords(NoFirmwareVersionsText);
    if (Remote && ForceLocal) {
        InUse.Missing =
            Database.LocalDatabaseAvailable()
                ? ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice",
                                                "the local database names no firmware (forced offline)"))
                : ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "no local database (forced offline)"));
    } else if (Remote) {
        InUse.Missing = ChoiceWords(QT_TRANSLATE_NOOP(
            "TargetChoice", "the update server's database names no firmware; no local database"));
    } else {
        const QString Why = Database.LastCheckFailure();
        InUse.Missing =
            Why.isEmpty() ? ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice",
                                                          "Update server not reached; no local database"))
                          : ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice",
                                                          "Update server not reached: %1; no local database"))
                                .arg(Why);
    }
    return InUse;
}

bool NewerVersion(const TVersionInfo* Database, const TVersionInfo* Module) {
    const auto VersionIntOf = [](const TVersionInfo* Record) { return Record ? Record->VersionInt() : 0u; };
    return VersionIntOf(Database) > VersionIntOf(Module);
}

const char* TargetStatusKey(TTargetStatus Status) {
    switch (Status) {
    case TTargetStatus::Current:
        return "current";
    case TTargetStatus::Outdated:
        return "outdated";
    case TTargetStatus::InBetween:
        return "in-between";
    case TTargetStatus::Unknown:
        break;
    }
    return "unknown";
}

TTargetState TargetState(TTarget Target, const TChoiceFacts& Facts) {
    using S = TTargetStatus;
    if (!Facts.Database[tgController])
        return {S::Unknown, ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "no firmware database"))};
    if (Facts.Unread(Target))
        return {S::Unknown, Facts.Doubts.Unread[Target]};
    if (Facts.Unfinished(Target))
        return {S::InBetween, Facts.Doubts.Unfinished[Target]};
    const TVersionInfo* Database = Facts.Database[Target];
    if (!Database || !Database->ValidVersion())
        return {S::Unknown,
                ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "the database names no %1 firmware"))
                    .arg(TargetWords(TargetInfo(Target).Name))};
    if (NewerVersion(Database, &Facts.Module[Target]))
        return {S::Outdated, QString()};
    if (Target == tgController && !Facts.ApplicationPresent)
        return {S::Outdated, QString()};
    return {S::Current, QString()};
}

bool ProposedTarget(TTarget Target, const TChoiceFacts& Facts) {
    const bool ModuleSide = !Facts.OrvanDac || Facts.OrvanZadir;
    const bool DacSide = !Facts.OrvanZadir || Facts.OrvanDac;
    // What the module could not be asked about is not proposed on a guess.
    const bool Outdated =
        !Facts.Unread(Target) &&
        (NewerVersion(Facts.Database[Target], &Facts.Module[Target]) || Facts.Unfinished(Target));
    if (TargetInfo(Target).PwmDac)
        return Facts.Durnic && (Outdated || Facts.OrvanDac) && DacSide;
    return (Outdated || Facts.OrvanZadir || (Target == tgController && !Facts.ApplicationPresent)) &&
           ModuleSide;
}

bool BundleGoverned(const TChoiceFacts& Facts) {
    const TVersionInfo& ModuleBundle = Facts.Module[tgBundle];
    return Facts.BootloaderAttached && ModuleBundle.ValidVersion() &&
           !NewerVersion(Facts.Database[tgBundle], &ModuleBundle) && !Facts.Unfinished(tgBundle);
}

std::optional<bool> BundleTick(TTarget Target, const TChoiceFacts& Facts) {
    // A bundle or a target that could not be read decides nothing on a guess.
    if ((Target != tgDsp && Target != tgXmos) || Facts.Unread(tgBundle) || Facts.Unread(Target))
        return std::nullopt;
    if (BundleGoverned(Facts))
        return Facts.OrvanZadir;
    const TVersionInfo& ModuleBundle = Facts.Module[tgBundle];
    const bool BundleOutdated = NewerVersion(Facts.Database[tgBundle], &ModuleBundle) ||
                                !ModuleBundle.ValidVersion() || Facts.Unfinished(tgBundle);
    if (!BundleOutdated)
        return std::nullopt;
    return Target == tgDsp ? !Facts.OrvanDac || Facts.OrvanZadir : !Facts.OrvanDac;
}

std::array<bool, TargetCount> AutomaticChoice(const TChoiceFacts& Facts) {
    std::array<bool, TargetCount> Chosen{};
    if (!Facts.Database[tgController])
        return Chosen;
    for (TTarget Target : ImageTargets) {
        Chosen[Target] = BundleTick(Target, Facts).value_or(ProposedTarget(Target, Facts));
        if (TargetInfo(Target).PwmDac && !Facts.Durnic)
            Chosen[Target] = false;
    }
    return Chosen;
}

TUpdatePlan MakeUpdatePlan(const TUpdateFirwmareVersion& Database, const TRecordsInUse& InUse,
                           const std::array<bool, TargetCount>& Chosen, const QString& Serial) {
    TUpdatePlan Plan;
    Plan.Model = Database.VendrelDevice();
    Plan.ImageFolder = Database.VendrelDatabasePath();
    Plan.Serial = Serial;
    for (TTarget Target : ImageTargets) {
        TPlannedTarget& Planned = Plan.Targets[Target];
        Planned.Chosen = Chosen[Target];
        if (const TVersionInfo* Record = InUse[Target]) {
            Planned.Record = *Record;
            Planned.FromServer = Record == Database.WebRecord(Target);
        }
    }
    if (const TVersionInfo* Bundle = InUse[tgBundle])
        Plan.Bundle = *Bundle;
    return Plan;
}

namespace {

// In the words the window's table uses for the module's versions.
QString ModuleVersionText(const TVersionInfo& Record) {
    return Record.ValidVersion() ? Record.VersionStr() : ChoiceWords(kVersionNotFound);
}

} // namespace

QStringList TRunQuestion::Lines() const {
    return Changes + QStringList{Warning, Duration};
}

TRunQuestion RunQuestion(const TUpdateRun& Run, const TModuleRecords& Module, bool InBootloader) {
    const TUpdatePlan& Plan = Run.Plan();
    TRunQuestion Question;
    for (TTarget Target : ImageTargets)
        if (Plan.Chosen(Target))
            Question.Changes << QStringLiteral("%1: %2 \u2192 %3")
                                    .arg(TargetWords(TargetInfo(Target).Title),
                                         ModuleVersionText(Module[Target]),
                                         Plan.Targets[Target].Record->VersionStr());
    if (Plan.AnyChosen(false) && Plan.Bundle && Plan.Bundle->ValidVersion())
        Question.Changes << QStringLiteral("%1: %2 \u2192 %3")
                                .arg(TargetWords(TargetInfo(tgBundle).Title),
                                     ModuleVersionText(Module[tgBundle]), Plan.Bundle->VersionStr());
    Question.Warning = ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice",
                                                     "The module restarts several times. Do not unplug it or "
                                                     "close this program until the final message."));
    Question.Duration = ChoiceWords(QT_TRANSLATE_NOOP("TargetChoice", "This takes about %1."))
                            .arg(DurationWords(Run.EstimatedMs(InBootloader)));
    return Question;
}

QStringList RunQuestionLines(const TUpdateRun& Run, const TModuleRecords& Module, bool InBootloader) {
    return RunQuestion(Run, Module, InBootloader).Lines();
}

QString RunOutcomeText(const TRunOutcome& Outcome, const TUpdateSummary& Summary, bool Translated) {
    const auto Words = [Translated](const char* Source) {
        return Translated ? ChoiceWords(Source) : QString::fromUtf8(Source);
    };
    QString Text = Outcome.Succeeded
                       ? Words(QT_TRANSLATE_NOOP("TargetChoice", "The update completed successfully"))
                       : Words(QT_TRANSLATE_NOOP("TargetChoice", "The update FAILED. Check log!"));
    if (!Outcome.Cause.isEmpty())
        Text += QChar(0x0D) + Words(QT_TRANSLATE_NOOP("TargetChoice", "Cause: %1")).arg(Outcome.Cause);
    QStringList Lines = Summary.Text().split(QChar(0x0D));
    if (Translated)
        for (QString& Line : Lines)
            Line = SummaryLineShown(Line);
    Text += QChar(0x0D) + Lines.join(QChar(0x0D));
    if (Outcome.Failure)
        Text += QChar(0x0D) + NextStepText(*Outcome.Failure, Translated);
    return Text;
}
