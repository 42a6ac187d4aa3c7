// The menu commands outside the update run: export, import, save log, sync,
// force local, help, About and exit.
#include "app/MainForm.h"

#include "app/About.h"
#include "app/MessageDialog.h"
#include "database/DatabaseLayout.h"
#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "files/ProgramFiles.h"
#include "firmware/HexWriter.h"

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QUrl>

#include <algorithm>

namespace {

struct TExportRange {
    char Letter;
    uint32_t FirstAddress;
    uint32_t LastAddress;
    bool ExternalFlash;
};

constexpr TExportRange kExportRanges[] = {
    {'C', 0x1000, 0x7FFF, false},
    {'D', 0x10000, 0x7FFFF, true},
    {'X', 0x0000, 0xFFFF, true},
};

constexpr uint8_t kExportReadLength = 32;
constexpr int kReadBufferSize = 100;
// The export text goes to the disk in pieces of about this size.
constexpr qsizetype kExportWriteChunk = 64 * 1024;

const TExportRange* ExportRangeOf(char Letter) {
    for (const TExportRange& range : kExportRanges)
        if (range.Letter == Letter)
            return &range;
    return nullptr;
}

// "Text|pattern|Text|pattern" filters become Qt name filters; a text that does
// not already name its pattern gets it appended in parentheses.
QStringList NameFilters(const QString& Filter) {
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i].contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? parts[i]
                        : parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
}

// Shows a file dialog through the dialog seam; returns the chosen file, or an
// empty text when the user cancelled or chose no file.
QString ChooseFile(QFileDialog& Dialog) {
    // Only Qt's own dialog can be read back and answered by tests.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (ExecDialog(Dialog) != QDialog::Accepted)
        return QString();
    const QStringList files = Dialog.selectedFiles();
    // With no name typed, Qt's dialog hands back its current folder.
    if (files.isEmpty() || files.first().isEmpty() || QFileInfo(files.first()).isDir())
        return QString();
    return files.first();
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

void ExportCommand(TfrmMain& Form, char Letter, const QString& TargetWords) {
    const QString fileName = ChooseSaveFile(
        *Form.SaveDialog1, QStringLiteral("Firmwarefiles (*.hex)|*.hex|All files (*.*)|*.*"), ".hex");
    if (fileName.isEmpty())
        return;
    const QString title = QStringLiteral("Firmware export");
    if (Form.ExportData(Letter, fileName))
        ShowKorvoMessage("Information", title,
                         QStringLiteral("The %1 firmware is exported to:").arg(TargetWords) + QChar(0x0D) +
                             fileName,
                         false);
    else
        ShowKorvoMessage("Error", title, QStringLiteral("Failed to export %1 firmware!").arg(TargetWords),
                         false);
}

QString ErrorText(const std::exception& Error) {
    return QString::fromUtf8(Error.what());
}

} // namespace

void TfrmMain::ConnectMenuCommands() {
    const std::pair<QAction*, void (TfrmMain::*)(QObject*)> commands[] = {
        {miExportControllerFirmware, &TfrmMain::miExportControllerFirmwareClick},
        {miExportDspFirmware, &TfrmMain::miExportDspFirmwareClick},
        {miExportXmosFirmware, &TfrmMain::miExportXmosFirmwareClick},
        {miImport, &TfrmMain::miImportClick},
        {miSaveLog, &TfrmMain::miSaveLogClick},
        {miSync, &TfrmMain::miSyncClick},
        {miForceLocalDatabase, &TfrmMain::miForceLocalDatabaseClick},
        {miHelp, &TfrmMain::miHelpClick},
        {miAbout, &TfrmMain::miAboutClick},
        {miExit, &TfrmMain::miExitClick},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this,
                [this, action = action, handler = handler] { (this->*handler)(action); });
}

void TfrmMain::miExportControllerFirmwareClick(QObject*) {
    if (RefusedDuringRun("Export controller firmware"))
        return;
    ExportCommand(*this, 'C', QStringLiteral("controller"));
}

void TfrmMain::miExportDspFirmwareClick(QObject*) {
    if (RefusedDuringRun("Export DSP firmware"))
        return;
    ExportCommand(*this, 'D', QStringLiteral("DSP"));
}

void TfrmMain::miExportXmosFirmwareClick(QObject*) {
    if (RefusedDuringRun("Export XMOS firmware"))
        return;
    ExportCommand(*this, 'X', QStringLiteral("XMOS"));
}

bool TfrmMain::ExportData(char Letter, const QString& FileName) {
    const TModuleActivity activity(*this);
    const TExportRange* range = ExportRangeOf(Letter);
    if (!range)
        return false;
    TKvoLabel* row = Letter == 'C' ? LblRemoteDbController : Letter == 'D' ? LblRemoteDbDSP : LblRemoteDbXMOS;
    pbUpdate->move(pbUpdate->x(), row->y());

    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    THexWriter writer(range->FirstAddress);
    bool written = true;
    auto flush = [&] {
        const QByteArray text = writer.Take();
        if (!text.isEmpty())
            written = file.write(text) == text.size() && written;
    };

    TOperandArray readBuffer(kReadBufferSize, 0);
    uint32_t address = range->FirstAddress;
    pbUpdate->setMinimum(static_cast<int>(range->FirstAddress));
    pbUpdate->setMaximum(static_cast<int>(range->LastAddress));
    pbUpdate->setValue(static_cast<int>(range->FirstAddress));
    pbUpdate->show();

    bool result = true;
    QString resultStr;
    while (result && address <= range->LastAddress) {
        result = KDLL_ReadDeviceData(range->ExternalFlash, address, kExportReadLength, readBuffer, resultStr);
        if (!result)
            break;
        for (int i = 0; i < kExportReadLength && address <= range->LastAddress; ++i, ++address)
            writer.Add(readBuffer[i]);
        if (writer.Size() >= kExportWriteChunk)
            flush();
        // The bar is only painted while a read waits, so once per read is enough; it
        // ignores values past its maximum, so the last byte address stands for the end.
        pbUpdate->setValue(static_cast<int>(std::min(address, range->LastAddress)));
    }
    writer.Finish();
    flush();
    written = file.flush() && written;

    pbUpdate->hide();
    file.close();
    // A file that did not reach the disk whole is no export, whatever the module answered.
    return result && written && file.error() == QFileDevice::NoError;
}

void TfrmMain::miImportClick(QObject*) {
    if (RefusedDuringRun("Import firmware"))
        return;
    const QString fileName = ChooseFile(*OpenDialog1);
    if (fileName.isEmpty())
        return;
    const QString title = QStringLiteral("Firmware import");
    char letter = '?';
    try {
        letter = FUpdateFirwmareVersion->ImportFirmwareHexfile(fileName);
    } catch (const std::exception& error) {
        AddToLog(ErrorText(error));
        ShowKorvoMessage("Error", title, ErrorText(error), false);
        return;
    }
    miForceLocalDatabase->setChecked(true);
    UpdateScreenInfo();

    TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
    struct TImportReport {
        char Letter;
        const char* Text;
        TVersionInfo* InUse;
        TVersionInfo* Local;
    };
    const TImportReport reports[] = {
        {'C', "Controller firmware imported, version: ", FUsePicUpdateInfo, db.LocalPicUpdateInfo()},
        {'D', "DSP firmware imported, version: ", FUseDspUpdateInfo, db.LocalDspUpdateInfo()},
        {'P', "PWMDAC Controller firmware imported, version: ", FUsePWMDACPicUpdateInfo,
         db.LocalPWMDACPicUpdateInfo()},
        {'W', "PWMDAC DSP firmware imported, version: ", FUsePWMDACDSPUpdateInfo,
         db.LocalPWMDACDspUpdateInfo()},
        {'X', "XMOS firmware imported, version: ", FUseXmosUpdateInfo, db.LocalXmosUpdateInfo()},
    };
    if (letter == '?') {
        // An image that fails the check names why, so that the user can tell a cut download from
        // a file for another target.
        const QString refusal = FUpdateFirwmareVersion->LastImportRefusal();
        if (!refusal.isEmpty())
            AddToLog("Import refused: " + refusal);
        ShowKorvoMessage("Error", title,
                         "Unable to import file (not a valid firmware-file)!" +
                             (refusal.isEmpty() ? QString() : QChar(0x0D) + refusal),
                         false);
        return;
    }
    for (const TImportReport& report : reports) {
        if (report.Letter != letter)
            continue;
        // Without any readable database nothing is in use; the local record holds the import.
        const TVersionInfo* record = report.InUse ? report.InUse : report.Local;
        ShowKorvoMessage("Information", title, QString::fromLatin1(report.Text) + record->VersionStr(),
                         false);
    }
}

void TfrmMain::miSaveLogClick(QObject*) {
    if (RefusedDuringRun("Save log as"))
        return;
    const QString fileName =
        ChooseSaveFile(*SaveDialog1, QStringLiteral("Logfiles (*.txt)|*.txt|All files (*.*)|*.*"), ".txt");
    if (fileName.isEmpty())
        return;
    const QString title = QStringLiteral("Save log");
    if (QFileInfo::exists(fileName) &&
        ShowKorvoConfirmation("Confirmation", title, "Logfile exists. Do you want to overwrite it?") != mrYes)
        return;
    try {
        if (FUpdateFirwmareVersion->SaveLogToFile(fileName))
            AddToLog("Logfile saved to " + fileName);
        else
            AddToLog("Failed to save log");
    } catch (const std::exception& error) {
        ShowKorvoMessage("Error", title, "Unable to save logfile:" + QString(QChar(0x0D)) + ErrorText(error),
                         false);
    }
}

void TfrmMain::miSyncClick(QObject*) {
    if (RefusedDuringRun("Sync local with web"))
        return;
    try {
        if (FUpdateFirwmareVersion->CheckLatestSoftwareVersion(true)) {
            ShowDeviceVersionInfo();
            AddToLog("Local update database synced with web database");
        } else {
            AddToLog("Failed to sync local update database");
        }
    } catch (const std::exception& error) {
        // A transfer that broke off: the sync failed, and the user is told why.
        AddToLog("Failed to sync local update database");
        AddToLog(ErrorText(error));
        ShowKorvoMessage("Error", "Sync local with web", ErrorText(error), false);
    }
    for (const QString& refusal : FUpdateFirwmareVersion->LastRefusals())
        AddToLog(refusal);
    CheckNewApplicationSoftware();
}

void TfrmMain::miForceLocalDatabaseClick(QObject*) {
    if (RefusedDuringRun("Force use local firmware"))
        return;
    UpdateScreenInfo();
}

void TfrmMain::miHelpClick(QObject*) {
    if (!FUpdateFirwmareVersion->HasDatabaseFolder())
        return;
    const QFileInfo help(FUpdateFirwmareVersion->LocalDatabasePath() + HelpFileName);
    // The viewer would follow a link planted in the folder to whatever it points at.
    const TFileCheck check = CheckProgramFile(help.absoluteFilePath());
    if (!check)
        AddToLog(check.Reason);
    else if (!check.Missing)
        OpenUrl(QUrl::fromLocalFile(help.absoluteFilePath()));
}

void TfrmMain::miAboutClick(QObject*) {
    if (RefusedDuringRun("About"))
        return;
    TAboutForm about(this, ProgrammerSoftwareVersion, FUpdateFirwmareVersion->WebProgrammerSoftwareVersion());
    ExecDialog(about);
}

void TfrmMain::miExitClick(QObject*) {
    close();
}
