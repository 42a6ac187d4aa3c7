// The updater's one window: it owns the command driver, the update database and
// the version records read from the module, and every handler of the
// application runs here on the GUI thread.
#pragma once

#include "app/ElidingLabel.h"
#include "common/ZadirProduct.h"
#include "device/KorvoDriver.h"
#include "device/PwmDacCommands.h"
#include "firmware/DeviceVersion.h"
#include "firmware/Targets.h"
#include "firmware/VersionBlock.h"
#include "host/ModuleLocks.h"
#include "host/SingleInstance.h"
#include "session/ModuleSession.h"
#include "update/TargetChoice.h"
#include "update/UpdateResult.h"
#include "update/UpdateRun.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QFileDialog;
class QGroupBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QPushButton;
class QScreen;
class QScrollArea;
class QVariantAnimation;
class TUpdateFirwmareVersion;

// What a version label shows while it has no version to show.
inline constexpr const char* kValuePlaceholder = "...";
// What a database label shows when no database could be found.
inline constexpr const char* kUnknownValue = QT_TRANSLATE_NOOP("TfrmMain", "unknown");

// A label that sizes itself to its text, as the version tables expect. Plain text only: versions and names
// come from the module, the server and files, and markup in them must show as the characters it is.
class TKvoLabel : public TElidingLabel {
    Q_DECLARE_TR_FUNCTIONS(TKvoLabel)
public:
    explicit TKvoLabel(QWidget* parent = nullptr) : TElidingLabel(parent) { setTextFormat(Qt::PlainText); }

    void setText(const QString& Text);
    // A value read out with its caption ("DSP: D001.02.003, outdated"): the caption labels this
    // label for a screen reader, and the name follows the text and the state word.
    void SetCaption(QLabel* Caption);
    // What the value means, in a word ("current", "outdated"); empty where nothing is judged.
    void SetStateWord(const QString& Word);
    QString StateWord() const { return FStateWord; }

private:
    void UpdateAccessibleName();
    QLabel* FCaption = nullptr;
    QString FStateWord;
};

// A check box with an integer tag and a mouse-down notification. The keyboard's press (Space, a
// mnemonic) counts as the mouse's: either is the user's own choice.
class TKvoCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TKvoCheckBox(const QString& Text, QWidget* Parent = nullptr);
    explicit TKvoCheckBox(QWidget* Parent = nullptr) : TKvoCheckBox(QString(), Parent) {}
    // The caption says what the box would do ("Update with: ..."); a screen reader hears it as the
    // description of the box, whose name stays its target's.
    void setText(const QString& Text);
    int Tag = 0;
signals:
    void mouseDown();

protected:
    void changeEvent(QEvent* Event) override;
};

class TfrmMain : public QMainWindow, private ISessionObserver {
    Q_OBJECT
public:
    // `Params` are the command-line parameters without the program's own path.
    explicit TfrmMain(const QStringList& Params, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // From the press of Update until the run's outcome is known; nothing else may then talk to the
    // module, change the run's records or end the program.
    bool UpdateRunInProgress() const { return FSession && FSession->RunActive(); }
    // SIGTERM or SIGINT: closes as Exit does; during a run's downloads the run is cancelled first
    // (nothing was sent yet), during its programming the window closes once the run has finished.
    // Returns whether the window closes now.
    bool HandleShutdownSignal(const QString& SignalName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TWindowRunObserver;

    // The session's events.
    void SessionLog(const QString& Line) override { AddToLog(Line); }
    void SessionNote(const QString& Line) override;
    void SessionAttachDetach(TSignalAttachedDetached Event, const QString& Product,
                             const QString& Serial) override {
        HandleAttachDetachEvent(Event, Product, Serial);
    }
    void SessionQueryAnswer(const TQueryDeviceResponse& Data) override { HandleDataAvailableEvent(Data); }
    void SessionOpenFailed(const QString& Product, const QString& Serial, const QString& Path) override {
        HandleOpenFailedEvent(Product, Serial, Path);
    }
    // The versions shown were borrowed from the old database.
    void SessionDatabaseReplaced() override { ShowVersionDatabaseInfo(); }
    void SessionTransfer(const QString& Name, qint64 Received, qint64 Total) override {
        ShowTransferProgress(Name, Received, Total);
    }

    // One row of the two version tables, built from the target table.
    struct TTargetRow {
        TKvoLabel* DeviceCaption = nullptr;
        TKvoLabel* Device = nullptr;
        TKvoLabel* DatabaseCaption = nullptr;
        TKvoLabel* Database = nullptr;
        TKvoCheckBox* Install = nullptr; // none for the bundle
    };

    // Controls, named as their objectName.
    // The client area scrolls where the screen is too small for it.
    QScrollArea* saClient = nullptr;
    QWidget* ClientHolder = nullptr;
    QWidget* Client = nullptr;
    QMenuBar* MenuBar1 = nullptr;
    QGroupBox* gbAttachedDevice = nullptr;
    TKvoLabel* Label5 = nullptr;
    TKvoLabel* lblDeviceStatus = nullptr;
    QProgressBar* pbCollectData = nullptr;
    QVariantAnimation* faPosition = nullptr;
    QPushButton* bSwitchToApplication = nullptr;
    std::array<TTargetRow, TargetCount> FRows;
    QGroupBox* gbVersionDatabase = nullptr;
    TKvoLabel* Label6 = nullptr;
    TKvoLabel* LblOriginFirmwareUpdate = nullptr;
    QPushButton* bInfoUpdate = nullptr;
    QProgressBar* pbUpdate = nullptr;
    QGroupBox* gbLog = nullptr;
    QPushButton* bUpdate = nullptr;
    // In the Update button's place while a run goes on: where it stands and how long it takes.
    QProgressBar* pbRun = nullptr;
    QTimer* FRunTicker = nullptr;
    TKvoLabel* Label1 = nullptr;
    QPlainTextEdit* mmLog = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

    QMenu *miFile = nullptr, *miFirmware = nullptr, *miTools = nullptr, *miHelpAndAbout = nullptr;
    QAction *miImport = nullptr, *miSaveLog = nullptr, *MenuItem2 = nullptr, *miExit = nullptr;
    QAction *miForceLocalDatabase = nullptr, *miSync = nullptr, *MenuItem1 = nullptr;
    QAction *miExportControllerFirmware = nullptr, *miExportDspFirmware = nullptr,
            *miExportXmosFirmware = nullptr;
    QAction *miSwitchToBootloader = nullptr, *miSwitchToApplication = nullptr, *miUseDelay = nullptr;
    QAction *miHelp = nullptr, *MenuItem4 = nullptr, *miAbout = nullptr;

    // State.
    bool FShowedNewApplicationVersion = false;
    QString FConnectedBootloaderName;
    bool FAppIsBooting = false;
    bool FShouldGetVersionInfo = false;
    bool FDisableIsCheckedOnce = false;
    // The database was looked for (locally and on the server) at least once.
    bool FDatabaseLookedFor = false;
    // The module session: the database, the module's lock, driver and survey, the run journal.
    std::unique_ptr<TModuleSession> FSession;
    TUpdateFirwmareVersion* FUpdateFirwmareVersion() const { return FSession->Database(); }
    TKorvoUSBDriver* FKorvoUSBDriver() const { return FSession ? FSession->Driver() : nullptr; }
    TModuleLocks& FModuleLocks() const { return FSession->Locks(); }
    bool FApplicationPresent() const { return FSession->State().ApplicationPresent; }
    bool FBootloaderAttached() const { return FSession->State().Bootloader; }
    bool FDeviceAttached() const { return FSession && FSession->State().Attached; }
    TPWMDACActive FPWMDACPicMode() const { return FSession->State().Board; }
    // Versions read from the module, indexed by TTarget.
    const TModuleRecords& FDeviceRecords() const { return FSession->State().Records; }
    // The database versions in use, indexed by TTarget; borrowed from the database object, absent
    // while no database is known.
    std::array<TVersionInfo*, TargetCount> FUseRecords{};
    TVersionInfo* FUseZadirUpdateInfo() const { return FUseRecords[tgBundle]; }
    TVersionInfo* FUsePicUpdateInfo() const { return FUseRecords[tgController]; }
    // A run is in progress and nothing in it has failed so far.
    bool FRunSucceeding = false;
    QString FKeyString;
    bool FSuperUserMode = false;
    bool FOrvanZADIRMode = false;
    bool FOrvanDACMode = false;
    bool FUpdateStarted = false;
    TUpdateState FUpdateState = usUpdateActive;
    uint32_t FUsbDelay = 0;
    bool FInShowDeviceVersionInfo = false;
    std::unique_ptr<TUpdateRun> FRun;
    // Work with the module that waits with events processed (version read, export, restart), so
    // that no run starts inside it.
    int FModuleActivity = 0;
    struct TModuleActivity {
        explicit TModuleActivity(TfrmMain& Window) : FWindow(Window) { ++FWindow.FModuleActivity; }
        ~TModuleActivity() { --FWindow.FModuleActivity; }
        TModuleActivity(const TModuleActivity&) = delete;
        TModuleActivity& operator=(const TModuleActivity&) = delete;
        TfrmMain& FWindow;
    };
    TUpdateSummary FRunSummary;
    bool FCloseAfterRun = false;
    // Closed: what it still fetches is of no use to anybody.
    bool FClosed = false;
    // The question before the first command is open.
    bool FConfirmingRun = false;
    // The run sends its commands (after the question).
    bool FProgramming = false;
    // The last module that attached while a run was under way (product name, serial number): the
    // window takes it in as a new attach once the run is over, when it is not the run's module.
    std::optional<std::pair<QString, QString>> FAttachInRun;
    QMetaObject::Connection FUpdateClickBinding;
    bool FCountdownRunning = false;
    bool FLogFileFailureShown = false;
    QStringList FParams;
    // pbUpdate as a download found it, put back when the download ends.
    struct TProgressBarState {
        bool Visible = false;
        QRect Geometry;
        int Minimum = 0, Maximum = 0, Value = 0;
        QString Format;
        QString AccessibleName;
    };
    std::optional<TProgressBarState> FBarBeforeTransfer;

    // Start-up, options and key modes.
    // Sizes the window to its screen and keeps it on it: centred when Centre is set, else where it
    // is as far as the screen allows.
    void FitToScreen(bool Centre);
    // The menus above a scrolled client area, or in their place inside it.
    void SetMenuBarAbove(bool Above);
    QMargins FrameMargins() const;
    // Scrolls a control that the keyboard gave the focus wholly into view, as far as it fits.
    void ShowFocused(QWidget* Widget, Qt::FocusReason Reason);
    // Fits the window anew when its screen's free area changes.
    void WatchScreen(QScreen* Screen);
    QMetaObject::Connection FScreenWatch;
    bool FShownOnce = false;

    void BuildControls();
    void BuildVersionRows();
    // Column by column, each from its top down: the module's group, the database's, the run's.
    void OrderTabStops();
    // The labels of the board rows of both tables; their boxes follow the model on their own.
    void ShowPwmDacRows(bool Visible);
    void BuildMenus();
    void ConnectMenuCommands();
    void SetExportsEnabled(bool Enabled);
    void FormCreate();
    void FormDestroy();
    void FormKeyDown(uint16_t Key, char16_t KeyChar);
    bool CommandlineParamsExtendedLog() const;
    void ParseRestOfCommandline();
    void CheckOptions();
    void CheckOption(const QString& Option);
    // One of the words that CheckOption toggles a key mode with, in any case.
    static bool IsKeyModeWord(const QString& Text);
    void ApplyToolsMenuVisibility();
    void SetInstallBoxesEnabled(bool Enabled);

    // Presence and status.
    void HandleAttachDetachEvent(TSignalAttachedDetached AttachOrDetach, const QString& ProductName,
                                 const QString& ProductSerialNumber);
    void HandleDataAvailableEvent(const TQueryDeviceResponse& Data);
    void HandleOpenFailedEvent(const QString& ProductName, const QString& ProductSerialNumber,
                               const QString& DevicePath);
    void SetDeviceStatus(float LengthMs);
    // The status line, with the countdown bar placed clear of its text.
    void SetStatusText(const QString& Text);
    void faPositionFinish();
    void ExecuteTimerEvent();
    static QString SerialNumberStr(const QString& SerialNumber);
    void AddToLog(const QString& aStr);
    void SwitchToBootloader();
    void ResetDevice();
    void bSwitchToApplicationClick();
    void miSwitchToApplicationClick();
    void miSwitchToBootloaderClick();
    void miUseDelayClick();
    // The four records that a read of the module's version block fills.
    TDeviceVersionRecords DeviceVersionRecords() { return FSession->BlockRecords(); }
    bool IsDurnicModel() const;
    // What the automatic choice of targets looks at, as the window stands.
    TChoiceFacts ChoiceFacts() const;

    // Version display.
    void AppOnIdle();
    void RefreshDatabase();
    // The status line, the log's caption and both version tables as they are without a module.
    void ShowNoModule();
    void ShowVersionDatabaseInfo();
    void UpdateScreenInfo();
    void ProposeTargets();
    void ShowWithoutDatabase();
    void ShowDeviceVersionInfo();
    void ShowModuleVersions();
    void SetUpdateEnable();
    void SetInfoUpdateEnabled();
    void ClearUpdateInfo();
    void ClearAttachedDeviceInfo();
    void cbInstallChange(TKvoCheckBox* Box);
    void bInfoUpdateClick();
    void CheckNewApplicationSoftware();
    QString InstallCaption(bool Checked, const TVersionInfo* Database, const TTargetState& State,
                           bool ForceUpdateWith) const;
    void ShowTransferProgress(const QString& Name, qint64 Received, qint64 Total);

    // Update run.
    void bUpdateClick();
    // What a run started now would do: the ticked targets, copies of their records, the model.
    TUpdatePlan MakeUpdatePlan() const;
    // Refuses a command that would disturb a run in progress, saying why in the log.
    bool RefusedDuringRun(const QString& Command);
    void SetRunCommandsEnabled(bool Enabled);
    void ShowRunTarget(TTarget Target, bool Visible);
    // Asks before the first command: what is written, that the module must stay plugged in, and
    // how long it takes. True for Yes, with the window still open and the same module attached.
    bool ConfirmRun(const TUpdateRun& Run);
    // Answers an open question before a run with Cancel; false when none is open.
    bool CancelConfirmation();
    // The run's line in the Update button's place, shown while a run programs the module.
    void ShowRunStage(bool Visible);
    void ShowRunOutcome(const TRunOutcome& Outcome);
    // After a run or a cancelled question: a module that took the run's module's place is taken in
    // as any attach is, and a module gone shows as gone.
    void CatchUpAfterRun(const QString& RunSerial);

    // Menu commands.
    // The three export commands and the targets they read.
    std::array<std::pair<QAction*, TTarget>, 3> ExportCommands() const;
    void ExportFirmware(TTarget Target);
    TCheckResult ExportData(TTarget Target, const QString& FileName);
    void miImportClick();
    void miSaveLogClick();
    void miSyncClick();
    void miForceLocalDatabaseClick();
    void miHelpClick();
    void miAboutClick();
    void miExitClick();
};
