// The menu commands outside the update run: export, import, save log, sync,
// force local, help, About and exit.
#include "app/MainForm.h"

#include "app/About.h"
#include "app/BarPainter.h"
#include "app/MessageDialog.h"
#include "database/DatabaseLayout.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "files/ProgramFiles.h"
#include "firmware/FirmwareExport.h"

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// "Text|pattern|Text|pattern" filters become Qt name filters; a text that does
// not already name its pattern gets it appended in parentheses.
QStringList NameFilters(const QString& Filter) {
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Filters;
    for (int I = 0; I + 1 < Parts.size(); I += 2) {
        const QString Pattern = QString(Parts[I + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        Filters << (Parts[I].contains(QLatin1Char('(') + Pattern + QLatin1Char(')'))
                        ? Parts[I]
                        : Parts[I] + QStringLiteral(" (") + Pattern + QLatin1Char(')'));
    }
    return Filters;
}

// Shows a file dialog through the dialog seam; returns the chosen file, or an
// empty text when the user cancelled or chose no file.
QString ChooseFile(QFileDialog& Dialog) {
    // The desktop's own file chooser (through its portal in a sandbox) where there is one; Qt's own
    // dialog where tests answer it, since only that one can be read back, and where no desktop is.
    const bool OwnDialog =
        DialogResponderSet() || QGuiApplication::platformName() == QLatin1String("offscreen");
    Dialog.setOption(QFileDialog::DontUseNativeDialog, OwnDialog);
    // The first time in the documents folder, which may have been made only after the dialog; later
    // where the last file was chosen, or the nearest folder of it that is still there.
    const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString Folder = Dialog.property("zadirLastFolder").toString();
    if (Folder.isEmpty())
        Folder = Documents;
    while (!Folder.isEmpty() && !QFileInfo(Folder).isDir() && Folder != QFileInfo(Folder).absolutePath())
        Folder = QFileInfo(Folder).absolutePath();
    if (!QFileInfo(Folder).isDir())
        Folder = QDir::homePath();
    Dialog.setDirectory(Folder);
    if (ExecDialog(Dialog) != QDialog::Accepted)
        return QString();
    const QStringList Files = Dialog.selectedFiles();
    // With no name typed, Qt's dialog hands back its current folder.
    if (Files.isEmpty() || Files.first().isEmpty() || QFileInfo(Files.first()).isDir())
        return QString();
    Dialog.setProperty("zadirLastFolder", QFileInfo(Files.first()).absolutePath());
    return Files.first();
}

QString ChooseSaveFile(QFileDialog& Dialog, const QString& Filter, const QString& DefaultExt) {
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    // The commands ask about overwriting themselves where it matters.
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    Dialog.setNameFilters(NameFilters(Filter));
    Dialog.selectNameFilter(Dialog.nameFilters().value(0));
    Dialog.setDefaultSuffix(QString(DefaultExt).remove(0, DefaultExt.startsWith(QLatin1Char('.')) ? 1 : 0));
    return ChooseFile(Dialog);
}

QString ErrorText(const std::exception& Error) {
    return QString::fromUtf8(Error.what());
}

} // namespace

void TfrmMain::ConnectMenuCommands() {
    const std::pair<QAction*, void (TfrmMain::*)()> Commands[] = {
        {miImport, &TfrmMain::miImportClick}, {miSaveLog, &TfrmMain::miSaveLogClick},
        {miSync, &TfrmMain::miSyncClick},     {miForceLocalDatabase, &TfrmMain::miForceLocalDatabaseClick},
        {miHelp, &TfrmMain::miHelpClick},     {miAbout, &TfrmMain::miAboutClick},
        {miExit, &TfrmMain::miExitClick},
    };
    for (const auto& [Action, Handler] : Commands)
        connect(Action, &QAction::triggered, this, [this, Handler = Handler] { (this->*Handler)(); });
    for (const auto& [Action, Target] : ExportCommands())
        connect(Action, &QAction::triggered, this, [this, Target = Target] { ExportFirmware(Target); });
}

std::array<std::pair<QAction*, TTarget>, 3> TfrmMain::ExportCommands() const {
    return {{{miExportControllerFirmware, tgController},
             {miExportDspFirmware, tgDsp},
             {miExportXmosFirmware, tgXmos}}};
}

void TfrmMain::SetExportsEnabled(bool Enabled) {
    for (const auto& [Action, Target] : ExportCommands())
        Action->setEnabled(Enabled);
}

void TfrmMain::ExportFirmware(TTarget Target) {
    const QString Words = QString::fromLatin1(TargetInfo(Target).Name);
    if (RefusedDuringRun("Export " + Words + " firmware"))
        return;
    const QString FileName = ChooseSaveFile(
        *SaveDialog1, tr("Firmwarefiles (*.hex)") + "|*.hex|" + tr("All files (*.*)") + "|*.*", ".hex");
    if (FileName.isEmpty())
        return;
    const QString Title = tr("Firmware export");
    const QString Shown = TargetWords(TargetInfo(Target).Name);
    const TCheckResult Exported = ExportData(Target, FileName);
    if (Exported) {
        ShowKorvoMessage(tr("Information"), Title,
                         tr("The %1 firmware is exported to:").arg(Shown) + QChar(0x0D) + FileName, false);
        return;
    }
    AddToLog(QStringLiteral("Export of the %1 firmware failed: %2").arg(Words, Exported.Reason));
    ShowKorvoMessage(tr("Error"), Title, tr("Failed to export %1 firmware!").arg(Shown), false);
}

TCheckResult TfrmMain::ExportData(TTarget Target, const QString& FileName) {
    const TModuleActivity Activity(*this);
    if (!TargetInfo(Target).Area)
        return ExportTargetFirmware(Target, FileName, nullptr);
    pbUpdate->move(pbUpdate->x(), FRows[Target].Database->y());
    pbUpdate->setAccessibleName(tr("Exporting the %1 firmware").arg(TargetWords(TargetInfo(Target).Name)));
    bool Started = false;
    TBarPainter Bar(*pbUpdate);
    const TCheckResult Exported = ExportTargetFirmware(
        Target, FileName, [this, &Started, &Bar](uint32_t Address, const TTargetArea& Area) {
            Bar.SetProgress(static_cast<int>(Address), static_cast<int>(Area.First),
                            static_cast<int>(Area.Last));
            if (!std::exchange(Started, true))
                pbUpdate->show();
            return true;
        });
    pbUpdate->hide();
    return Exported;
}

void TfrmMain::miImportClick() {
    if (RefusedDuringRun("Import firmware"))
        return;
    const QString FileName = ChooseFile(*OpenDialog1);
    if (FileName.isEmpty())
        return;
    const QString Title = tr("Firmware import");
    TUpdateFirwmareVersion::TImportResult Import;
    try {
        Import = FUpdateFirwmareVersion()->ImportFirmwareHexfile(FileName);
    } catch (const std::exception& Error) {
        AddToLog(ErrorText(Error));
        ShowKorvoMessage(tr("Error"), Title, ErrorText(Error), false);
        return;
    }
    miForceLocalDatabase->setChecked(true);
    UpdateScreenInfo();

    const std::optional<TTarget> Imported = TargetOfLetter(Import.Letter);
    if (!Imported) {
        // An image that fails the check names why, so that the user can tell a cut download from
        // a file for another target.
        const QString Refusal = Import.Result.Reason;
        if (!Refusal.isEmpty())
            AddToLog("Import refused: " + Refusal);
        ShowKorvoMessage(tr("Error"), Title,
                         tr("Unable to import file (not a valid firmware-file)!") +
                             (Refusal.isEmpty() ? QString() : QChar(0x0D) + Refusal),
                         false);
        return;
    }
    // A bundle file has no entry of its own to report.
    if (*Imported == tgBundle)
        return;
    // Without any readable database nothing is in use; the local record holds the import.
    const TVersionInfo* InUse = FUseRecords[*Imported];
    const TVersionInfo* Record = InUse ? InUse : FUpdateFirwmareVersion()->LocalRecord(*Imported);
    ShowKorvoMessage(tr("Information"), Title,
                     tr("%1 firmware imported, version: %2")
                         .arg(TargetWords(TargetInfo(*Imported).Title), Record->VersionStr()),
                     false);
}

void TfrmMain::miSaveLogClick() {
    if (RefusedDuringRun("Save log as"))
        return;
    const QString FileName = ChooseSaveFile(
        *SaveDialog1, tr("Logfiles (*.txt)") + "|*.txt|" + tr("All files (*.*)") + "|*.*", ".txt");
    if (FileName.isEmpty())
        return;
    const QString Title = tr("Save log");
    if (QFileInfo::exists(FileName) &&
        ShowKorvoConfirmation(tr("Confirmation"), Title,
                              tr("Logfile exists. Do you want to overwrite it?")) != mrYes)
        return;
    try {
        if (FUpdateFirwmareVersion()->SaveLogToFile(FileName))
            AddToLog("Logfile saved to " + FileName);
        else
            AddToLog("Failed to save log");
    } catch (const std::exception& Error) {
        ShowKorvoMessage(tr("Error"), Title, tr("Unable to save logfile:") + QChar(0x0D) + ErrorText(Error),
                         false);
    }
}

void TfrmMain::miSyncClick() {
    if (RefusedDuringRun("Sync local with web"))
        return;
    // The sync waits with events processed: a module of another model may attach meanwhile and
    // start a check of its own, or even replace the database object. What the object tells after
    // such a sync is the newer check's, not the sync's.
    const TUpdateFirwmareVersion* Before = FUpdateFirwmareVersion();
    const TVendrelDevice Model = Before->VendrelDevice();
    const auto Superseded = [&] {
        return FUpdateFirwmareVersion() != Before || FUpdateFirwmareVersion()->VendrelDevice() != Model;
    };
    const auto LogRefusals = [this] {
        for (const QString& Refusal : FUpdateFirwmareVersion()->LastRefusals())
            AddToLog(Refusal);
    };
    try {
        const TCheckResult Synced = FUpdateFirwmareVersion()->CheckLatestSoftwareVersion(true);
        if (!Superseded())
            LogRefusals();
        if (Synced) {
            // The database group shows what the sync brought, not why none was there before it.
            ShowVersionDatabaseInfo();
            ShowDeviceVersionInfo();
            AddToLog("Local update database synced with web database");
        } else {
            AddToLog("Failed to sync local update database");
            const QString Why =
                Superseded() ? QString("another module was connected during the sync") : Synced.Reason;
            if (!Why.isEmpty())
                AddToLog("Sync local with web: " + Why);
        }
    } catch (const ETransferCancelledError& Error) {
        // The window is closing: the local database stays, and nobody is left to read a message.
        AddToLog(ErrorText(Error));
        AddToLog("Sync local with web cancelled");
    } catch (const std::exception& Error) {
        // A transfer that broke off: the sync failed, and the user is told why.
        if (!Superseded())
            LogRefusals();
        AddToLog("Failed to sync local update database");
        AddToLog(ErrorText(Error));
        ShowKorvoMessage(tr("Error"), tr("Sync local with web"), ErrorText(Error), false);
    }
    // The reason was just logged; the next attach does not repeat it.
    if (!Superseded())
        FSession->ServerFailureTold();
    CheckNewApplicationSoftware();
}

void TfrmMain::miForceLocalDatabaseClick() {
    if (RefusedDuringRun("Force use local firmware")) {
        // The check mark flipped before this handler ran; the records in use stay as they are.
        miForceLocalDatabase->setChecked(!miForceLocalDatabase->isChecked());
        return;
    }
    UpdateScreenInfo();
}

void TfrmMain::miHelpClick() {
    if (RefusedDuringRun("Help"))
        return;
    // A help command that shows nothing looks broken: whatever keeps the document away is said.
    const auto Tell = [](const QString& Text) {
        ShowKorvoMessage(tr("Information"), tr("Help"), Text, false);
    };
    if (!FUpdateFirwmareVersion()->HasDatabaseFolder()) {
        Tell(tr("There is no help document: the updater has no folder for its files."));
        return;
    }
    const QFileInfo Help(FUpdateFirwmareVersion()->LocalDatabasePath() + HelpFileName);
    // The viewer would follow a link planted in the folder to whatever it points at.
    const TFileCheck Check = CheckProgramFile(Help.absoluteFilePath(), true);
    if (!Check) {
        AddToLog(Check.Reason);
        Tell(tr("The help document cannot be opened: %1").arg(Check.Reason));
    } else if (Check.Missing) {
        Tell(tr("The help document is not here yet. It is fetched from the update server with \"Sync local "
                "with web\" or when the module is connected while the server can be reached."));
    } else if (!OpenUrl(QUrl::fromLocalFile(Help.absoluteFilePath()))) {
        AddToLog("No program to show the help document " + Help.absoluteFilePath());
        Tell(tr("No program to show PDF documents was found. The help document is %1")
                 .arg(Help.absoluteFilePath()));
    }
}

void TfrmMain::miAboutClick() {
    if (RefusedDuringRun("About"))
        return;
    TAboutForm About(this, ProgrammerSoftwareVersion,
                     FUpdateFirwmareVersion()->WebProgrammerSoftwareVersion());
    ExecDialog(About);
}

void TfrmMain::miExitClick() {
    close();
}
