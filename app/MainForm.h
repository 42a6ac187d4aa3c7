// The updater's one window: it owns the command driver, the update database and
// the version records read from the module, and every handler of the
// application runs here on the GUI thread.
#pragma once

#include "device/KorvoDriver.h"
#include "device/PwmDacCommands.h"
#include "firmware/DeviceVersion.h"
#include "firmware/VersionBlock.h"
#include "update/UpdateResult.h"
#include "update/UpdateRun.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>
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
class QPushButton;
class QVariantAnimation;
class TUpdateFirwmareVersion;

// The updater's own version, compared with what the update server publishes.
constexpr double ProgrammerSoftwareVersion = 2.017;
constexpr uint32_t DefaultUsbDelayMs = 5;
constexpr uint16_t ZadirVendorId = 1240;   // 0x04D8
constexpr uint16_t ZadirProductId = 65417; // 0xFF89

// A label that sizes itself to its text, as the version tables expect.
// What a version label shows while it has no version to show.
inline constexpr const char* kValuePlaceholder = "...";

// Plain text only: versions and names come from the module, the server and files, and markup in
// them must show as the characters it is.
class TKvoLabel : public QLabel {
public:
    explicit TKvoLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    void setText(const QString& text) {
        QLabel::setText(text);
        adjustSize();
    }
};

// A check box with an integer tag and a mouse-down notification.
class TKvoCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    int Tag = 0;
signals:
    void mouseDown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // `Params` are the command-line parameters without the program's own path.
    explicit TfrmMain(const QStringList& Params, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls, named as their objectName.
    QWidget* Client = nullptr;
    QMenuBar* MenuBar1 = nullptr;
    QGroupBox* gbAttachedDevice = nullptr;
    TKvoLabel* Label5 = nullptr;
    TKvoLabel* lblDeviceStatus = nullptr;
    QProgressBar* pbCollectData = nullptr;
    QVariantAnimation* faPosition = nullptr;
    QPushButton* bSwitchToApplication = nullptr;
    TKvoLabel* Label11 = nullptr;
    TKvoLabel* LblAttachedBundleVersion = nullptr;
    TKvoLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
    TKvoLabel *LbAttachedPWMDACPIC = nullptr, *LbAttachedPWMDACDSP = nullptr;
    TKvoLabel *LblAttachedController = nullptr, *LblAttachedDSP = nullptr, *LblAttachedXMOS = nullptr;
    TKvoLabel *LblAttachedPWMDACPIC = nullptr, *LblAttachedPWMDACDSP = nullptr;
    TKvoCheckBox *cbPicInstall = nullptr, *cbDspInstall = nullptr, *cbXmosInstall = nullptr;
    TKvoCheckBox *cbPWMDACPicInstall = nullptr, *cbPWMDACDspInstall = nullptr;
    QGroupBox* gbVersionDatabase = nullptr;
    TKvoLabel* Label6 = nullptr;
    TKvoLabel* LblOriginFirmwareUpdate = nullptr;
    TKvoLabel* Label10 = nullptr;
    TKvoLabel* LblRemoteBundleVersion = nullptr;
    QPushButton* bInfoUpdate = nullptr;
    TKvoLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    TKvoLabel *LbRemotePWMDACPic = nullptr, *LbRemotePWMDACdsp = nullptr;
    TKvoLabel *LblRemoteDbController = nullptr, *LblRemoteDbDSP = nullptr, *LblRemoteDbXMOS = nullptr;
    TKvoLabel *LblRemotePWMDACPic = nullptr, *LblRemotePWMDACdsp = nullptr;
    QProgressBar* pbUpdate = nullptr;
    QGroupBox* gbLog = nullptr;
    QPushButton* bUpdate = nullptr;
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

    // State, in declaration order of the design.
    bool FShowedNewApplicationVersion = false;
    QString FConnectedBootloaderName;
    bool FAppIsBooting = false;
    bool FShouldGetVersionInfo = false;
    bool FApplicationPresent = false;
    bool FDisableIsCheckedOnce = false;
    std::unique_ptr<TKorvoUSBDriver> FKorvoUSBDriver;
    QString FUpdateDatabasePath;
    std::unique_ptr<TUpdateFirwmareVersion> FUpdateFirwmareVersion;
    bool FBootloaderAttached = false;
    bool FDeviceAttached = false;
    // Versions read from the module: bundle, controller, DSP, XMOS, PWM DAC controller, PWM DAC DSP.
    std::unique_ptr<TVersionInfo> FDeviceZadirUpdateInfo, FDevicePicUpdateInfo, FDeviceDspUpdateInfo,
        FDeviceXmosUpdateInfo, FDevicePWMDACPicUpdateInfo, FDevicePWMDACDSPUpdateInfo;
    // The database versions in use, in the same order; borrowed from the database object, absent while no
    // database is known.
    TVersionInfo *FUseZadirUpdateInfo = nullptr, *FUsePicUpdateInfo = nullptr, *FUseDspUpdateInfo = nullptr,
                 *FUseXmosUpdateInfo = nullptr, *FUsePWMDACPicUpdateInfo = nullptr,
                 *FUsePWMDACDSPUpdateInfo = nullptr;
    std::vector<uint8_t> FFirstApplicationFlashPage;
    int32_t FLinesInHEXFile = 0;
    int32_t FLineCounter = 0;
    bool FResetDeviceActive = false;
    bool FUpdatePicChecked = false, FUpdateDspChecked = false, FUpdateXmosChecked = false;
    bool FUpdatePWMDACPicChecked = false, FUpdatePWMDACDspChecked = false;
    bool FUpdateActive = false;
    TUpdateResult FLastUpdateResult = ufNoFailure;
    QString FKeyString;
    bool FSuperUserMode = false;
    bool FOrvanZADIRMode = false;
    bool FOrvanDACMode = false;
    bool FUpdateStarted = false;
    TUpdateState FUpdateState = usUpdateActive;
    uint32_t FUsbDelay = 0;
    bool FInShowDeviceVersionInfo = false;
    TPWMDACActive FPWMDACPicMode = pwmNone;

    // Start-up, options and key modes.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void FormKeyDown(QObject* Sender, uint16_t Key, char16_t KeyChar);
    bool CommandlineParamsExtendedLog();
    void ParseRestOfCommandline();
    void CheckOptions();
    void CheckOption(const QString& Option);
    QString LastUpdateResultToString() const;
    const QStringList& Params() const { return FParams; }

    // Presence and status.
    void HandleAttachDetachEvent(TSignalAttachedDetached AttachOrDetach, const QString& ProductName,
                                 const QString& ProductSerialNumber);
    void HandleDataAvailableEvent(const TQueryDeviceResponse& Data);
    void SetDeviceStatus(float LengthMs);
    void faPositionFinish(QObject* Sender);
    void ExecuteTimerEvent();
    static QString SerialNumberStr(const QString& SerialNumber);
    void AddToLog(const QString& aStr);
    bool GetPWMDACFirmwareInfo();
    bool SwitchToBootloader();
    bool ResetDevice();
    void bSwitchToApplicationClick(QObject* Sender);
    void miSwitchToApplicationClick(QObject* Sender);
    void miSwitchToBootloaderClick(QObject* Sender);
    void miUseDelayClick(QObject* Sender);

    // The module's version-information block.
    bool WriteApplicationVersionInfo(const TVersionInfo& Info, int Offset, bool WithPrefix, bool Erase);
    bool WriteBundleApplicationVersionInfo(const TVersionInfo& Info);
    bool ErasePICApplicationVersionInfo();
    bool GetDeviceFirmwareInfo();

    // Version display.
    void AppOnIdle();
    void ShowVersionDatabaseInfo();
    void UpdateScreenInfo();
    void ShowDeviceVersionInfo();
    void SetUpdateEnable();
    void SetInfoUpdateEnabled();
    void ClearUpdateInfo();
    void ClearAttachedDeviceInfo();
    void cbInstallChange(QObject* Sender);
    void cbInstallMouseDown(QObject* Sender);
    void bInfoUpdateClick(QObject* Sender);
    void CheckNewApplicationSoftware();

    // Update run.
    void bUpdateClick(QObject* Sender);
    bool DownloadNeccesaryFirmware();
    void WaitForDevice(TUpdateState State, bool UntilAttached);
    void AddToResultStr(const QString& Line);
    // From the press of Update until the run's outcome is known; nothing else may then talk to the
    // module, change the run's records or end the program.
    bool UpdateRunInProgress() const { return FRun != nullptr; }
    // SIGTERM or SIGINT: closes as Exit does, during a run once the run has finished. Returns
    // whether the window closes now.
    bool HandleShutdownSignal(const QString& SignalName);
    // What a run started now would do: the ticked targets, copies of their records, the model.
    TUpdatePlan MakeUpdatePlan() const;

    // Programming steps of the module's own targets and of the PWM DAC board.
    bool PgmPicFirmware();
    bool SignApplication();
    bool PgmDspFirmware();
    bool PgmXmosFirmware();
    bool PgmPreparePWMDACForProgramming();
    bool PgmPWMDACPicFirmware();
    bool PgmPWMDACDspFirmware();
    void PgmFinishPWMDACProgramming();

    // Menu commands.
    void miExportControllerFirmwareClick(QObject* Sender);
    void miExportDspFirmwareClick(QObject* Sender);
    void miExportXmosFirmwareClick(QObject* Sender);
    bool ExportData(char Letter, const QString& FileName);
    void miImportClick(QObject* Sender);
    void miSaveLogClick(QObject* Sender);
    void miSyncClick(QObject* Sender);
    void miForceLocalDatabaseClick(QObject* Sender);
    void miHelpClick(QObject* Sender);
    void miAboutClick(QObject* Sender);
    void miExitClick(QObject* Sender);
    void ConnectMenuCommands();

    // Device access notice and download progress.
    void HandleOpenFailedEvent(const QString& ProductName, const QString& ProductSerialNumber,
                               const QString& DevicePath);
    void ShowTransferProgress(const QString& Name, qint64 Received, qint64 Total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TWindowRunObserver;
    // Runs one step of the update run on its own, as a run would with the window's current choice.
    bool RunStep(bool (TUpdateRun::*Step)());
    // The four records that a read of the module's version block fills.
    TDeviceVersionRecords DeviceVersionRecords();
    // Refuses a command that would disturb a run in progress, saying why in the log.
    bool RefusedDuringRun(const QString& Command);
    void SetRunCommandsEnabled(bool Enabled);
    void ShowRunTarget(int Target, bool Visible);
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
    void BuildControls();
    void BuildMenus();
    QList<TKvoLabel*> PWMDACLabels() const;
    QList<TVersionInfo*> DeviceRecords() const;
    QList<TVersionInfo**> UseRecords();
    QList<TKvoLabel*> DatabaseLabels() const;
    QList<TKvoLabel*> DeviceLabels() const;
    bool IsDurnicModel() const;
    void RefreshDatabase();
    void CreateUpdateDatabase();
    void ShowDeviceVersionInfoSteps();
    QString InstallCaption(bool Checked, const TVersionInfo* Database, const TVersionInfo* Module,
                           bool ForceUpdateWith) const;
    QMetaObject::Connection FUpdateClickBinding;
    QList<TKvoCheckBox*> InstallCheckBoxes() const;
    void ApplyToolsMenuVisibility();
    void SetInstallBoxesEnabled(bool Enabled);
    bool FCountdownRunning = false;
    bool FLogFileFailureShown = false;
    QStringList FParams;

    // pbUpdate as a download found it, put back when the download ends.
    struct TProgressBarState {
        bool Visible = false;
        QRect Geometry;
        int Minimum = 0, Maximum = 0, Value = 0;
        QString Format;
    };
    std::optional<TProgressBarState> FBarBeforeTransfer;
};
