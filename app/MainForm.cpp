#include "app/MainForm.h"

#include "app/DataFolder.h"
#include "app/MessageDialog.h"
#include "database/UpdateDatabase.h"
#include "log/KvoLog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

namespace {

// Rows of the two version tables: labels and check boxes.
constexpr int kLabelRows[5] = {67, 83, 99, 115, 131};
constexpr int kCheckBoxRows[5] = {65, 81, 97, 113, 129};
constexpr int kClientWidth = 930;
constexpr int kClientHeight = 370;

template <typename T> T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

TKvoLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const QString& text,
                     bool bold = false) {
    auto* label = Named(new TKvoLabel(parent), name);
    label->setWordWrap(false);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->move(x, y);
    label->setText(text);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text) {
    auto* button = Named(new QPushButton(text, parent), name);
    button->setGeometry(x, y, w, h);
    return button;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& title) {
    auto* group = Named(new QGroupBox(title, parent), name);
    group->setGeometry(x, y, w, h);
    return group;
}

} // namespace

void TKvoCheckBox::mousePressEvent(QMouseEvent* event) {
    emit mouseDown();
    QCheckBox::mousePressEvent(event);
}

TfrmMain::TfrmMain(const QStringList& Params, QWidget* parent) : QMainWindow(parent), FParams(Params) {
    setObjectName("frmMain");
    setWindowTitle("Vendrel ZADIR module");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    BuildMenus();
    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate(this);
}

TfrmMain::~TfrmMain() {
    FormDestroy(this);
}

void TfrmMain::BuildControls() {
    Client = Named(new QWidget(this), "Client");
    Client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(Client);

    gbAttachedDevice =
        MakeGroup(Client, "gbAttachedDevice", 8, 32, 412, 161, "Attached device firmware versions");
    Label5 = MakeLabel(gbAttachedDevice, "Label5", 8, 24, "Device status:");
    lblDeviceStatus = MakeLabel(gbAttachedDevice, "lblDeviceStatus", 104, 24, kValuePlaceholder);
    pbCollectData = Named(new QProgressBar(gbAttachedDevice), "pbCollectData");
    pbCollectData->setGeometry(216, 24, 89, 16);
    pbCollectData->setOrientation(Qt::Horizontal);
    pbCollectData->setRange(0, 100);
    pbCollectData->setTextVisible(false);
    pbCollectData->hide();
    faPosition = Named(new QVariantAnimation(this), "faPosition");
    faPosition->setDuration(200);
    faPosition->setStartValue(0.0);
    faPosition->setEndValue(0.0);
    connect(faPosition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { pbCollectData->setValue(qRound(value.toDouble())); });
    connect(faPosition, &QVariantAnimation::finished, this, [this] { faPositionFinish(faPosition); });
    bSwitchToApplication =
        MakeButton(gbAttachedDevice, "bSwitchToApplication", 312, 22, 88, 22, "Switch to  app");
    connect(bSwitchToApplication, &QPushButton::clicked, this,
            [this] { bSwitchToApplicationClick(bSwitchToApplication); });
    bSwitchToApplication->hide();
    Label11 = MakeLabel(gbAttachedDevice, "Label11", 8, 40, "Updatebundle version:");
    LblAttachedBundleVersion =
        MakeLabel(gbAttachedDevice, "LblAttachedBundleVersion", 152, 40, kValuePlaceholder, true);
    Label7 = MakeLabel(gbAttachedDevice, "Label7", 8, kLabelRows[0], "Controller");
    Label8 = MakeLabel(gbAttachedDevice, "Label8", 8, kLabelRows[1], "DSP");
    Label9 = MakeLabel(gbAttachedDevice, "Label9", 8, kLabelRows[2], "XMOS");
    LbAttachedPWMDACPIC = MakeLabel(gbAttachedDevice, "LbAttachedPWMDACPIC", 8, kLabelRows[3], "PWMDAC ctrl");
    LbAttachedPWMDACDSP = MakeLabel(gbAttachedDevice, "LbAttachedPWMDACDSP", 8, kLabelRows[4], "PWMDAC dsp");
    LblAttachedController =
        MakeLabel(gbAttachedDevice, "LblAttachedController", 104, kLabelRows[0], kValuePlaceholder, true);
    LblAttachedDSP =
        MakeLabel(gbAttachedDevice, "LblAttachedDSP", 104, kLabelRows[1], kValuePlaceholder, true);
    LblAttachedXMOS =
        MakeLabel(gbAttachedDevice, "LblAttachedXMOS", 104, kLabelRows[2], kValuePlaceholder, true);
    LblAttachedPWMDACPIC =
        MakeLabel(gbAttachedDevice, "LblAttachedPWMDACPIC", 104, kLabelRows[3], kValuePlaceholder, true);
    LblAttachedPWMDACDSP =
        MakeLabel(gbAttachedDevice, "LblAttachedPWMDACDSP", 104, kLabelRows[4], kValuePlaceholder, true);
    const char* boxNames[5] = {"cbPicInstall", "cbDspInstall", "cbXmosInstall", "cbPWMDACPicInstall",
                               "cbPWMDACDspInstall"};
    TKvoCheckBox** boxes[5] = {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall,
                               &cbPWMDACDspInstall};
    for (int i = 0; i < 5; ++i) {
        auto* box = Named(new TKvoCheckBox("Install", gbAttachedDevice), boxNames[i]);
        box->setGeometry(213, kCheckBoxRows[i], 192, 19);
        box->setProperty("installBox", true); // orange text, from the style sheet
        box->Tag = 0;
        connect(box, &QCheckBox::toggled, this, [this, box] { cbInstallChange(box); });
        connect(box, &TKvoCheckBox::mouseDown, this, [this, box] { cbInstallMouseDown(box); });
        *boxes[i] = box;
    }

    gbVersionDatabase =
        MakeGroup(Client, "gbVersionDatabase", 8, 196, 412, 165, "Available firmware versions");
    Label6 = MakeLabel(gbVersionDatabase, "Label6", 8, 24, "Origin update firmware:");
    LblOriginFirmwareUpdate =
        MakeLabel(gbVersionDatabase, "LblOriginFirmwareUpdate", 154, 24, kValuePlaceholder);
    Label10 = MakeLabel(gbVersionDatabase, "Label10", 8, 40, "Updatebundle version:");
    LblRemoteBundleVersion =
        MakeLabel(gbVersionDatabase, "LblRemoteBundleVersion", 152, 40, kValuePlaceholder);
    bInfoUpdate = MakeButton(gbVersionDatabase, "bInfoUpdate", 352, 42, 48, 22, "Info");
    connect(bInfoUpdate, &QPushButton::clicked, this, [this] { bInfoUpdateClick(bInfoUpdate); });
    Label2 = MakeLabel(gbVersionDatabase, "Label2", 8, kLabelRows[0], "Controller");
    Label3 = MakeLabel(gbVersionDatabase, "Label3", 8, kLabelRows[1], "DSP");
    Label4 = MakeLabel(gbVersionDatabase, "Label4", 8, kLabelRows[2], "XMOS");
    LbRemotePWMDACPic = MakeLabel(gbVersionDatabase, "LbRemotePWMDACPic", 8, kLabelRows[3], "PWMDAC ctrl");
    LbRemotePWMDACdsp = MakeLabel(gbVersionDatabase, "LbRemotePWMDACdsp", 8, kLabelRows[4], "PWMDAC dsp");
    LblRemoteDbController =
        MakeLabel(gbVersionDatabase, "LblRemoteDbController", 104, kLabelRows[0], kValuePlaceholder, true);
    LblRemoteDbDSP =
        MakeLabel(gbVersionDatabase, "LblRemoteDbDSP", 104, kLabelRows[1], kValuePlaceholder, true);
    LblRemoteDbXMOS =
        MakeLabel(gbVersionDatabase, "LblRemoteDbXMOS", 104, kLabelRows[2], kValuePlaceholder, true);
    LblRemotePWMDACPic =
        MakeLabel(gbVersionDatabase, "LblRemotePWMDACPic", 104, kLabelRows[3], kValuePlaceholder, true);
    LblRemotePWMDACdsp =
        MakeLabel(gbVersionDatabase, "LblRemotePWMDACdsp", 104, kLabelRows[4], kValuePlaceholder, true);
    pbUpdate = Named(new QProgressBar(gbVersionDatabase), "pbUpdate");
    pbUpdate->setGeometry(208, 67, 185, 16);
    pbUpdate->setOrientation(Qt::Horizontal);
    pbUpdate->hide();

    gbLog = MakeGroup(Client, "gbLog", 424, 32, 497, 329, "Update");
    bUpdate = MakeButton(gbLog, "bUpdate", 16, 24, 465, 33, "Update!");
    bUpdate->setEnabled(false);
    Label1 = MakeLabel(gbLog, "Label1", 16, 64, "Log:");
    mmLog = Named(new QPlainTextEdit(gbLog), "mmLog");
    mmLog->setGeometry(16, 80, 465, 233);
    mmLog->setReadOnly(true);
    mmLog->setFocusPolicy(Qt::NoFocus);
    mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);

    SaveDialog1 = Named(new QFileDialog(this), "SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setDefaultSuffix("txt");
    SaveDialog1->setNameFilters({"Logfiles (*.txt)", "All files (*.*)"});
    OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix("hex");
    OpenDialog1->setNameFilters({"Vendrel ZADIR firmware files (*.hex)", "All files (*.*)"});
}

void TfrmMain::BuildMenus() {
    MenuBar1 = Named(new QMenuBar(Client), "MenuBar1");
    MenuBar1->setGeometry(0, 0, kClientWidth, 24);
    MenuBar1->setNativeMenuBar(false);

    auto item = [this](QMenu* menu, const char* name, const QString& text) {
        auto* action = Named(menu->addAction(text), name);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { return Named(menu->addSeparator(), name); };

    miFile = Named(MenuBar1->addMenu("File"), "miFile");
    miImport = item(miFile, "miImport", "Import firmware");
    miSaveLog = item(miFile, "miSaveLog", "Save log as");
    MenuItem2 = separator(miFile, "MenuItem2");
    miExit = item(miFile, "miExit", "Exit");

    miFirmware = Named(MenuBar1->addMenu("Firmware"), "miFirmware");
    miForceLocalDatabase = item(miFirmware, "miForceLocalDatabase", "Force use local firmware");
    miForceLocalDatabase->setCheckable(true);
    miSync = item(miFirmware, "miSync", "Sync local with web");
    MenuItem1 = separator(miFirmware, "MenuItem1");
    miExportControllerFirmware = item(miFirmware, "miExportControllerFirmware", "Export controller firmware");
    miExportDspFirmware = item(miFirmware, "miExportDspFirmware", "Export DSP firmware");
    miExportXmosFirmware = item(miFirmware, "miExportXmosFirmware", "Export XMOS firmware");
    for (QAction* a : {miExportControllerFirmware, miExportDspFirmware, miExportXmosFirmware})
        a->setEnabled(false);

    miTools = Named(MenuBar1->addMenu("Tools"), "miTools");
    miSwitchToBootloader = item(miTools, "miSwitchToBootloader", "Switch to Bootloader");
    miSwitchToApplication = item(miTools, "miSwitchToApplication", "Switch to Application");
    miUseDelay = item(miTools, "miUseDelay", "Use USB Delay");
    miUseDelay->setCheckable(true);
    miUseDelay->setChecked(true);
    connect(miSwitchToBootloader, &QAction::triggered, this,
            [this] { miSwitchToBootloaderClick(miSwitchToBootloader); });
    connect(miSwitchToApplication, &QAction::triggered, this,
            [this] { miSwitchToApplicationClick(miSwitchToApplication); });
    connect(miUseDelay, &QAction::triggered, this, [this] { miUseDelayClick(miUseDelay); });

    miHelpAndAbout = Named(MenuBar1->addMenu("Help"), "miHelpAndAbout");
    miHelp = item(miHelpAndAbout, "miHelp", "Help");
    MenuItem4 = separator(miHelpAndAbout, "MenuItem4");
    miAbout = item(miHelpAndAbout, "miAbout", "About Vendrel Zadir programmer");
    ConnectMenuCommands();
}

QList<TKvoLabel*> TfrmMain::PWMDACLabels() const {
    return {LbAttachedPWMDACPIC, LbAttachedPWMDACDSP, LblAttachedPWMDACPIC, LblAttachedPWMDACDSP,
            LbRemotePWMDACPic,   LbRemotePWMDACdsp,   LblRemotePWMDACPic,   LblRemotePWMDACdsp};
}

QList<TVersionInfo*> TfrmMain::DeviceRecords() const {
    return {FDeviceZadirUpdateInfo.get(), FDevicePicUpdateInfo.get(),       FDeviceDspUpdateInfo.get(),
            FDeviceXmosUpdateInfo.get(),  FDevicePWMDACPicUpdateInfo.get(), FDevicePWMDACDSPUpdateInfo.get()};
}

QList<TKvoCheckBox*> TfrmMain::InstallCheckBoxes() const {
    return {cbPicInstall, cbDspInstall, cbXmosInstall, cbPWMDACPicInstall, cbPWMDACDspInstall};
}

void TfrmMain::FormCreate(QObject*) {
    // The first idle moment: a zero-time timer fires once the event loop runs.
    QTimer::singleShot(0, this, [this] { AppOnIdle(); });
    // Typed key sequences are read from every key press of this window.
    qApp->installEventFilter(this);
    FAppIsBooting = true;
    FShowedNewApplicationVersion = false;
    FApplicationPresent = false;
    FInShowDeviceVersionInfo = false;
    FShouldGetVersionInfo = true;
    FOrvanZADIRMode = false;
    FOrvanDACMode = false;

    const TDataFolderChoice dataFolder = ChooseDataFolder();
    FUpdateDatabasePath = dataFolder.Path;
    FUsbDelay = DefaultUsbDelayMs;
    if (ProgramLog) {
        ProgramLog->SetUseMsec(CommandlineParamsExtendedLog());
        // Without a data folder no log file is written, neither in the current folder nor in one that
        // an earlier window opened.
        if (FUpdateDatabasePath.isEmpty())
            ProgramLog->CloseLog();
        else if (!ProgramLog->OpenLog(FUpdateDatabasePath))
            AddToLog("No log file: " + FUpdateDatabasePath + "vendrellog.txt cannot be written");
    }
    for (const QString& note : dataFolder.Notes)
        AddToLog(note);
    FUpdateStarted = false;
    ParseRestOfCommandline();
    FDisableIsCheckedOnce = false;
    FDeviceAttached = false;
    FSuperUserMode = false;
    faPosition->stop();
    pbCollectData->hide();
    FFirstApplicationFlashPage.assign(32, 0);
    pbUpdate->hide();
    FResetDeviceActive = false;
    bSwitchToApplication->hide();
    FKeyString.clear();
    FLastUpdateResult = ufNoFailure;
    miTools->menuAction()->setVisible(false);
    CreateUpdateDatabase();
    miForceLocalDatabase->setEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable());
    for (TKvoLabel* label : PWMDACLabels())
        label->hide();
    for (auto* record : {&FDeviceZadirUpdateInfo, &FDevicePicUpdateInfo, &FDeviceDspUpdateInfo,
                         &FDeviceXmosUpdateInfo, &FDevicePWMDACPicUpdateInfo, &FDevicePWMDACDSPUpdateInfo})
        *record = std::make_unique<TVersionInfo>();
    FUseZadirUpdateInfo = FUsePicUpdateInfo = FUseDspUpdateInfo = FUseXmosUpdateInfo = nullptr;
    FUsePWMDACPicUpdateInfo = FUsePWMDACDSPUpdateInfo = nullptr;
    HandleAttachDetachEvent(sadDetached, QString(), QString());

    FKorvoUSBDriver = std::make_unique<TKorvoUSBDriver>();
    FKorvoUSBDriver->SetAttachDetachEvent(
        [this](TSignalAttachedDetached event, const QString& name, const QString& serial) {
            HandleAttachDetachEvent(event, name, serial);
        });
    FKorvoUSBDriver->SetDataAvailableEvent(
        [this](const TQueryDeviceResponse& data) { HandleDataAvailableEvent(data); });
    FKorvoUSBDriver->SetOpenFailedEvent(
        [this](const QString& name, const QString& serial, const QString& path) {
            HandleOpenFailedEvent(name, serial, path);
        });
    FKorvoUSBDriver->Open(ZadirVendorId, ZadirProductId, QString());
    CheckOptions();
    ShowVersionDatabaseInfo();
}

void TfrmMain::CreateUpdateDatabase() {
    // A folder that takes no database passes it on to the next choice, at last to none: made without a
    // folder, the database touches no file and cannot fail.
    FUpdateFirwmareVersion.reset();
    while (!FUpdateFirwmareVersion) {
        try {
            FUpdateFirwmareVersion = std::make_unique<TUpdateFirwmareVersion>(nullptr, FUpdateDatabasePath,
                                                                              ProgrammerSoftwareVersion);
        } catch (const std::exception& error) {
            if (FUpdateDatabasePath.isEmpty())
                throw;
            const TDataFolderChoice next =
                DataFolderAfter(FUpdateDatabasePath, QString::fromUtf8(error.what()));
            for (const QString& note : next.Notes)
                AddToLog(note);
            FUpdateDatabasePath = next.Path;
        }
    }
    // A transfer runs the event loop, in which the window may go; the guard keeps its end notice off a
    // window that is gone.
    FUpdateFirwmareVersion->SetTransferProgress(
        [window = QPointer<TfrmMain>(this)](const QString& Name, qint64 Received, qint64 Total) {
            if (window)
                window->ShowTransferProgress(Name, Received, Total);
        });
}

void TfrmMain::FormDestroy(QObject*) {
    qApp->removeEventFilter(this);
    faPosition->stop();
    // The driver stops its threads before any of the state its handlers use is gone.
    FKorvoUSBDriver.reset();
    for (auto* record : {&FDeviceZadirUpdateInfo, &FDevicePicUpdateInfo, &FDeviceDspUpdateInfo,
                         &FDeviceXmosUpdateInfo, &FDevicePWMDACPicUpdateInfo, &FDevicePWMDACDSPUpdateInfo})
        record->reset();
    FUpdateFirwmareVersion.reset();
    FFirstApplicationFlashPage.clear();
}

bool TfrmMain::CommandlineParamsExtendedLog() {
    for (const QString& p : FParams)
        if (p.compare("USEMSEC", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TfrmMain::ParseRestOfCommandline() {
    for (int i = 0; i + 1 < FParams.size(); ++i) {
        if (FParams[i].compare("DELAY", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int delay = FParams[i + 1].trimmed().toInt(&ok);
        if (!ok)
            continue;
        FUsbDelay = static_cast<uint32_t>(delay);
        KDLL_SetCommandDelay(delay);
    }
}

void TfrmMain::CheckOptions() {
    for (const QString& p : FParams)
        CheckOption(p);
}

void TfrmMain::ApplyToolsMenuVisibility() {
    miTools->menuAction()->setVisible(FSuperUserMode);
}

void TfrmMain::SetInstallBoxesEnabled(bool Enabled) {
    for (TKvoCheckBox* box : InstallCheckBoxes())
        box->setEnabled(Enabled);
}

void TfrmMain::CheckOption(const QString& Option) {
    const QString word = Option.toLower();
    if (word == QStringLiteral(ZADIR_SUPERUSER_WORD)) {
        FSuperUserMode = !FSuperUserMode;
        ApplyToolsMenuVisibility();
        SetInstallBoxesEnabled(FSuperUserMode);
        return;
    }
    const bool zadir = word == QStringLiteral(ZADIR_ORVAN_ZADIR_WORD);
    const bool dac = word == QStringLiteral(ZADIR_ORVAN_DAC_WORD);
    if (!zadir && !dac)
        return;
    bool& mode = zadir ? FOrvanZADIRMode : FOrvanDACMode;
    mode = !mode;
    ApplyToolsMenuVisibility();
    if (mode) {
        miTools->menuAction()->setVisible(false);
        SetInstallBoxesEnabled(false);
        cbPicInstall->setChecked(zadir);
        cbDspInstall->setChecked(zadir);
        cbXmosInstall->setChecked(zadir);
        cbPWMDACPicInstall->setChecked(!zadir);
        cbPWMDACDspInstall->setChecked(!zadir);
    } else {
        SetInstallBoxesEnabled(FSuperUserMode);
    }
}

void TfrmMain::FormKeyDown(QObject*, uint16_t Key, char16_t KeyChar) {
    if (KeyChar != 0)
        FKeyString.append(QChar(KeyChar));
    else if (Key == 13) {
        CheckOption(FKeyString);
        FKeyString.clear();
    } else if (Key == 8) {
        FKeyString.chop(1);
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A key press travels from the focus widget up to its parents; count it once.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (widget == first && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            char16_t ch = 0;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                FormKeyDown(this, 13, 0);
            else if (key->key() == Qt::Key_Backspace)
                FormKeyDown(this, 8, 0);
            else {
                const QString text = key->text();
                if (!text.isEmpty() && text.at(0).isPrint())
                    ch = text.at(0).unicode();
                FormKeyDown(this, static_cast<uint16_t>(key->key() & 0xFFFF), ch);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TfrmMain::LastUpdateResultToString() const {
    return UpdateResultText(FLastUpdateResult);
}
