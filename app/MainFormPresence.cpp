// Presence of the module: attach and detach, the status line with its
// countdown, the query answer and the version read.
#include "app/MainForm.h"

#include "common/OutsideText.h"

#include "database/UpdateDatabase.h"
#include "device/KorvoCommands.h"
#include "device/KvoWait.h"
#include "firmware/VersionBlock.h"
#include "host/DataFolder.h"
#include "log/KvoLog.h"
#include "update/ModuleSurvey.h"
#include "update/UpdateRun.h"

#include <QAction>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVariantAnimation>

#include <algorithm>

namespace {
const QString kBrand = QStringLiteral("vendrel");
const QString kBootloaderWord = QString::fromLatin1(BootloaderProductWord);

// A line for the log file alone. A file that cannot take it must not break off the version read, which
// still has to give the board its front transmission back; the next window line reports the failure.
void WriteToProgramLogOnly(const QString& line) {
    try {
        if (ProgramLog)
            ProgramLog->WriteToLog(CleanOutsideText(line));
    } catch (const EKvoLogError&) {
    }
}
} // namespace

QString TfrmMain::SerialNumberStr(const QString& SerialNumber) {
    return SerialNumber.isEmpty() ? QString() : QString(" [%1]").arg(SerialNumber);
}

// Lines carry the module's names and versions and the server's texts: one line stays one line, and
// no escape reaches the pane or the file.
void TfrmMain::AddToLog(const QString& aStr) {
    const QString Line = CleanOutsideText(aStr);
    mmLog->appendPlainText(Line);
    try {
        if (ProgramLog)
            ProgramLog->WriteToLog(Line);
    } catch (const EKvoLogError& Error) {
        // The log file is a record, not a step of the work: say so once and go on.
        if (!FLogFileFailureShown) {
            FLogFileFailureShown = true;
            mmLog->appendPlainText(
                QString("!Log file not written: %1").arg(QString::fromLocal8Bit(Error.what())));
        }
    }
    QTextCursor Cursor = mmLog->textCursor();
    Cursor.movePosition(QTextCursor::End);
    Cursor.movePosition(QTextCursor::StartOfBlock);
    mmLog->setTextCursor(Cursor);
    mmLog->ensureCursorVisible();
}

void TfrmMain::SessionNote(const QString& Line) {
    WriteToProgramLogOnly(Line);
}

void TfrmMain::HandleAttachDetachEvent(TSignalAttachedDetached AttachOrDetach, const QString& ProductName,
                                       const QString& ProductSerialNumber) {
    // Shown in the log's title as well as its lines.
    QString DisplayName = CleanOutsideText(ProductName + SerialNumberStr(ProductSerialNumber));
    if (AttachOrDetach == sadAttached) {
        // The session took the module in already: its lock, its model's database, a journal left over.
        SetDeviceStatus(5000);
        const bool Durnic = ModelOfSerial(ProductSerialNumber) == mdDurnic;
        // A run's module comes back after each restart; the run keeps the model and the records it
        // started with, so the database stays as it is until the run is over.
        const bool Running = UpdateRunInProgress();
        if (Running)
            FAttachInRun = std::make_pair(ProductName, ProductSerialNumber);
        ShowPwmDacRows(Durnic);
        // Both models are named behind the brand, so the two read alike.
        if (DisplayName.left(kBrand.size()).toLower() == kBrand)
            DisplayName.insert(kBrand.size(),
                               QLatin1Char(' ') + QLatin1String(ModelName(Durnic ? mdDurnic : mdPelvar)));
        AddToLog(DisplayName + " connected");
        const int At = DisplayName.toLower().indexOf(kBootloaderWord);
        if (At >= 0)
            DisplayName.remove(At, kBootloaderWord.size());
        gbLog->setTitle(tr("Update %1").arg(DisplayName));
        if (FAppIsBooting) {
            FShouldGetVersionInfo = true;
        } else if (!Running) {
            FShouldGetVersionInfo = false;
            RefreshDatabase();
            CheckNewApplicationSoftware();
        }
        SetExportsEnabled(!Running);
    } else if (AttachOrDetach == sadDetached) {
        if (!ProductName.isEmpty())
            AddToLog(DisplayName + " disconnected");
        SetExportsEnabled(false);
        bSwitchToApplication->hide();
        bUpdate->setEnabled(false);
        // A run restarts the module several times: that is no lost module, and the versions shown
        // stay until the run is over.
        if (FProgramming)
            SetStatusText(tr("module restarting..."));
        else
            ShowNoModule();
    }
}

void TfrmMain::ShowNoModule() {
    SetStatusText(tr("no device attached"));
    gbLog->setTitle(tr("Update"));
    UpdateScreenInfo();
    ClearUpdateInfo();
}

void TfrmMain::HandleOpenFailedEvent(const QString& ProductName, const QString& ProductSerialNumber,
                                     const QString& DevicePath) {
    // Held by another of our programs: that says who holds it, and nothing else is wrong.
    const QString Held = FSession ? FModuleLocks().RefusalText(ProductSerialNumber) : QString();
    if (!Held.isEmpty()) {
        AddToLog(Held);
        return;
    }
    const QString Name = ProductName.isEmpty() ? QStringLiteral("A ZADIR module") : ProductName;
    const QString Where = DevicePath.isEmpty() ? QString() : QString(" (%1)").arg(DevicePath);
    AddToLog(Name + SerialNumberStr(ProductSerialNumber) + " is on USB but cannot be opened" + Where);
    AddToLog(
        QString("- no permission? install the udev rule %1 and plug it in again").arg(ZadirUdevRuleName));
    AddToLog("- in use? close the other program that holds the module");
}

void TfrmMain::ShowTransferProgress(const QString& Name, qint64 Received, qint64 Total) {
    if (Received < 0) {
        if (FBarBeforeTransfer) {
            const TProgressBarState& Before = *FBarBeforeTransfer;
            pbUpdate->setGeometry(Before.Geometry);
            pbUpdate->setRange(Before.Minimum, Before.Maximum);
            pbUpdate->setValue(Before.Value);
            pbUpdate->setFormat(Before.Format);
            pbUpdate->setAccessibleName(Before.AccessibleName);
            pbUpdate->setVisible(Before.Visible);
            FBarBeforeTransfer.reset();
        }
        return;
    }
    if (!FBarBeforeTransfer)
        FBarBeforeTransfer = TProgressBarState{
            pbUpdate->isVisible(), pbUpdate->geometry(), pbUpdate->minimum(),       pbUpdate->maximum(),
            pbUpdate->value(),     pbUpdate->format(),   pbUpdate->accessibleName()};
    // An image is shown in the row of its target; the database and the help document where the
    // origin of the versions is named.
    const TKvoLabel* Row = nullptr;
    const char* RowTarget = nullptr;
    for (TTarget Target : ImageTargets) {
        const TVersionInfo* Record = FUseRecords[Target];
        if (Record && Record->ValidVersion() && Record->FullFilename() == Name) {
            Row = FRows[Target].Database;
            RowTarget = TargetInfo(Target).Name;
        }
    }
    const QRect Image = FBarBeforeTransfer->Geometry;
    if (Row) {
        pbUpdate->setGeometry(Image.x(), Row->y(), Image.width(), Image.height());
        pbUpdate->setFormat(tr("download %p%"));
        pbUpdate->setAccessibleName(tr("Downloading the %1 firmware").arg(TargetWords(RowTarget)));
    } else {
        const int Left = LblOriginFirmwareUpdate->x();
        pbUpdate->setGeometry(Left, LblOriginFirmwareUpdate->y(), Image.right() + 1 - Left, Image.height());
        pbUpdate->setFormat(Name + " %p%");
        pbUpdate->setAccessibleName(tr("Downloading %1").arg(Name));
    }
    const bool Known = Total > 0;
    pbUpdate->setRange(0, Known ? 1000 : 0);
    pbUpdate->setValue(Known ? int(std::min<qint64>(Received, Total) * 1000 / Total) : 0);
    pbUpdate->show();
}

void TfrmMain::HandleDataAvailableEvent(const TQueryDeviceResponse& Data) {
    // The session has taken the answer in: FBootloaderAttached and FApplicationPresent follow it.
    if (FBootloaderAttached()) {
        SetStatusText(tr("bootloader running (v%1.%2)")
                          .arg(Data.bootLoaderVersion >> 8)
                          .arg(Data.bootLoaderVersion & 0xFF));
        const bool Present = Data.isApplicationPresent != 0;
        bSwitchToApplication->setVisible(Present);
        AddToLog(Present ? "Bootable application firmware found" : "No application firmware found");
        gbAttachedDevice->setTitle(
            tr("%1 firmware versions")
                .arg(FConnectedBootloaderName.isEmpty() ? tr("Bootloader") : FConnectedBootloaderName));
    } else {
        bSwitchToApplication->hide();
        SetStatusText(tr("application running"));
        gbAttachedDevice->setTitle(tr("Attached device firmware versions"));
    }
}

void TfrmMain::SetDeviceStatus(float LengthMs) {
    switch (FUpdateState) {
    case usDeviceBoot:
        SetStatusText(tr("device reboot..."));
        break;
    case usInitUpdate:
        SetStatusText(tr("prepare update..."));
        break;
    case usPwmDacCollect:
        SetStatusText(tr("collect PWMDAC data..."));
        break;
    case usUpdateActive:
        if (FRunSucceeding) {
            SetStatusText(tr("update in progress..."));
            return;
        }
        SetStatusText(tr("collecting data..."));
        break;
    }
    // Stopping a running countdown counts as its end.
    if (FCountdownRunning) {
        FCountdownRunning = false;
        faPosition->stop();
        faPositionFinish();
    }
    pbCollectData->show();
    pbCollectData->setValue(pbCollectData->maximum());
    const int DurationMs = LengthMs > 0 ? static_cast<int>(LengthMs) : 0;
    if (DurationMs == 0) {
        faPositionFinish();
        return;
    }
    FCountdownRunning = true;
    faPosition->setDuration(DurationMs);
    faPosition->setStartValue(double(pbCollectData->maximum()));
    faPosition->setEndValue(0.0);
    faPosition->start();
}

void TfrmMain::faPositionFinish() {
    FCountdownRunning = false;
    pbCollectData->hide();
    // During a run nothing but the run talks to the module; the versions are read after it.
    if (FUpdateState != usDeviceBoot && !UpdateRunInProgress())
        ExecuteTimerEvent();
}

void TfrmMain::ExecuteTimerEvent() {
    const TModuleActivity Activity(*this);
    // The answer updates the status line through the data handler; the version read tells its own
    // failure.
    const TSurvey Survey = FSession->Survey();
    if (!Survey.QueryAnswered)
        AddToLog("- the module did not answer the query: " + Survey.QueryFailure);
    if (Survey.Versions) {
        for (const QString& Line : VersionReadLines(FDeviceRecords()))
            AddToLog(Line);
    } else {
        AddToLog("failed to read firmware versions: " + Survey.Versions.Reason);
    }
    if (FDeviceAttached()) {
        if (FPWMDACPicMode() == pwmBootloader)
            AddToLog(
                "The PWM DAC board runs its bootloader: Update installs its firmware again and starts it");
        for (const QString& Line : FSession->JournalLines())
            AddToLog(Line);
    }
    UpdateScreenInfo();
    SetUpdateEnable();
}

void TfrmMain::SwitchToBootloader() {
    if (FBootloaderAttached())
        return;
    const TModuleActivity Activity(*this);
    FSession->SwitchToBootloader();
}

void TfrmMain::ResetDevice() {
    const TModuleActivity Activity(*this);
    FSession->ResetDevice();
}

void TfrmMain::bSwitchToApplicationClick() {
    if (!RefusedDuringRun("Switch to application"))
        ResetDevice();
}

void TfrmMain::miSwitchToApplicationClick() {
    if (!RefusedDuringRun("Switch to Application") && FBootloaderAttached())
        ResetDevice();
}

void TfrmMain::miSwitchToBootloaderClick() {
    if (!RefusedDuringRun("Switch to Bootloader") && !FBootloaderAttached())
        SwitchToBootloader();
}

void TfrmMain::miUseDelayClick() {
    if (RefusedDuringRun("Use USB Delay")) {
        // The check mark flipped before this handler ran.
        miUseDelay->setChecked(CommandDelayMs != 0);
        return;
    }
    KDLL_SetCommandDelay(miUseDelay->isChecked() ? int32_t(FUsbDelay) : 0);
}
