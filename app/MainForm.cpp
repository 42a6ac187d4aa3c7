#include "app/MainForm.h"

#include "app/TargetWidgets.h"

#include "app/BarPainter.h"
#include "app/MessageDialog.h"
#include "app/Widgets.h"
#include "app/WindowPlacement.h"
#include "app/ZadirStyle.h"
#include "database/UpdateDatabase.h"
#include "host/DataFolder.h"
#include "log/KvoLog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleOptionGroupBox>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>

namespace {

// Rows of the two version tables: the bundle's line, then one row per target with an image.
constexpr int kBundleRow = 40;
constexpr int kFirstTargetRow = 67;
constexpr int kRowHeight = 16;

constexpr int kCheckBoxRowOffset = -2;
constexpr int kClientWidth = 930;
constexpr int kClientHeight = 370;
constexpr int kMenuBarHeight = 24;
// Room kept between the status line and what stands right of it.
constexpr int kStatusGap = 6;
constexpr int kCountdownMinimumWidth = 20;
// The frame a window manager puts around the window, until the real one is known.
const QMargins kFrameEstimate(4, 30, 4, 4);

int RowOf(TTarget Target) {
    return Target == tgBundle ? kBundleRow : kFirstTargetRow + kRowHeight * (int(Target) - 1);
}

QString TargetCaption(TTarget Target) {
    return TargetWords(TargetInfo(Target).Caption);
}

TKvoLabel* MakeTableLabel(QWidget* Parent, const char* Name, int X, int Y, const QString& Text,
                          bool Bold = false) {
    return MakeLabel<TKvoLabel>(Parent, Name, {X, Y}, Text, {0, Bold});
}

// A caption longer than the designed width (in some languages) widens its button to the left: what
// stands right of it is the group's edge.
QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text) {
    auto* Button = Named(new QPushButton(text, parent), name);
    const int Width = std::max(w, Button->sizeHint().width());
    Button->setGeometry(x + w - Width, y, Width, h);
    return Button;
}

// A group box that shows its caption without the blanks at its ends, which would read as a gap
// in the frame; title() stays as it was set.
class TKvoGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter Painter(this);
        QStyleOptionGroupBox Option;
        initStyleOption(&Option);
        Option.text = Option.text.trimmed();
        Painter.drawComplexControl(QStyle::CC_GroupBox, Option);
    }
};

QGroupBox* MakeGroup(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& title) {
    auto* Group = Named(new TKvoGroupBox(title, parent), name);
    Group->setGeometry(x, y, w, h);
    return Group;
}

// The run's bar: a line longer than the bar (in some languages) is drawn on two lines, broken at the
// last blank or comma that lets the first line fit; its text stays one line.
class TRunBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter Painter(this);
        QStyleOptionProgressBar Option;
        initStyleOption(&Option);
        Option.text = TwoLines(Option.text);
        Painter.drawControl(QStyle::CE_ProgressBar, Option);
    }

private:
    // Room the style keeps beside the text.
    static constexpr int kTextMargin = 8;

    QString TwoLines(const QString& Text) const {
        const QFontMetrics Metrics = fontMetrics();
        const int Room = width() - kTextMargin;
        if (Metrics.horizontalAdvance(Text) <= Room)
            return Text;
        for (qsizetype At = Text.size() - 1; At > 0; --At) {
            const QChar C = Text.at(At);
            const bool Blank = C == QLatin1Char(' ');
            if (!Blank && C != QChar(0x3001) && C != QChar(0xFF0C))
                continue;
            const QString First = Text.left(Blank ? At : At + 1);
            if (Metrics.horizontalAdvance(First) <= Room)
                return First + QLatin1Char('\n') + Text.mid(At + 1);
        }
        return Text;
    }
};

} // namespace

TKvoCheckBox::TKvoCheckBox(const QString& Text, QWidget* Parent) : QCheckBox(Text, Parent) {
    connect(this, &QAbstractButton::pressed, this, &TKvoCheckBox::mouseDown);
    setAccessibleDescription(Text);
}

void TKvoCheckBox::setText(const QString& Text) {
    QCheckBox::setText(Text);
    if (accessibleDescription() != Text)
        setAccessibleDescription(Text);
}

void TKvoLabel::setText(const QString& Text) {
    TElidingLabel::setText(Text);
    UpdateAccessibleName();
}

// A caption that is the label's buddy gives the label-for and labelled-by relations.
void TKvoLabel::SetCaption(QLabel* Caption) {
    FCaption = Caption;
    Caption->setBuddy(this);
    UpdateAccessibleName();
}

void TKvoLabel::SetStateWord(const QString& Word) {
    FStateWord = Word;
    UpdateAccessibleName();
}

void TKvoLabel::UpdateAccessibleName() {
    if (!FCaption)
        return;
    QString Caption = FCaption->text().trimmed();
    if (Caption.endsWith(QLatin1Char(':')))
        Caption.chop(1);
    const QString Name = FStateWord.isEmpty()
                             ? tr("%1: %2").arg(Caption, text())
                             : tr("%1: %2, %3", "caption, value, state").arg(Caption, text(), FStateWord);
    // Each change is an event for the screen reader: only a real one.
    if (accessibleName() != Name)
        setAccessibleName(Name);
}

TfrmMain::TfrmMain(const QStringList& Params, QWidget* parent) : QMainWindow(parent), FParams(Params) {
    setObjectName("frmMain");
    setWindowTitle(ZadirProductName);
    setWindowIcon(ZadirIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    BuildMenus();
    FitToScreen(true);
    SetDialogOwner(this);
    FormCreate();
    // Keyboard users start on Update! when a run can start; otherwise on no control, and Update! takes
    // the focus once it can start one (eventFilter).
    if (bUpdate->isEnabled())
        bUpdate->setFocus();
    else
        setFocus();
}

TfrmMain::~TfrmMain() {
    if (DialogOwner() == this)
        SetDialogOwner(nullptr);
    FormDestroy();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    // A window taken to another screen, or on a screen whose size or scale changes, is fitted anew
    // once the platform has settled its new place.
    if (QWindow* Window = windowHandle()) {
        connect(Window, &QWindow::screenChanged, this, [this](QScreen* Screen) {
            WatchScreen(Screen);
            QTimer::singleShot(0, this, [this] { FitToScreen(false); });
        });
        WatchScreen(Window->screen());
    }
    // Only now is the real frame known: a window that the estimate left partly off its screen is
    // brought back.
    QTimer::singleShot(0, this, [this] { FitToScreen(false); });
}

void TfrmMain::WatchScreen(QScreen* Screen) {
    disconnect(FScreenWatch);
    if (Screen)
        FScreenWatch = connect(Screen, &QScreen::availableGeometryChanged, this,
                               [this] { QTimer::singleShot(0, this, [this] { FitToScreen(false); }); });
}

QMargins TfrmMain::FrameMargins() const {
    if (!isVisible())
        return kFrameEstimate;
    const QRect Frame = frameGeometry(), Inner = geometry();
    return QMargins(Inner.left() - Frame.left(), Inner.top() - Frame.top(), Frame.right() - Inner.right(),
                    Frame.bottom() - Inner.bottom());
}

void TfrmMain::FitToScreen(bool Centre) {
    const QScreen* Screen = Centre ? QGuiApplication::primaryScreen() : screen();
    if (!Screen) {
        setFixedSize(kClientWidth, kClientHeight);
        return;
    }
    const QRect Available = Screen->availableGeometry();
    const QMargins Frame = FrameMargins();
    const QSize Room = Available.size().shrunkBy(Frame);
    const bool Scrolled = Room.width() < kClientWidth || Room.height() < kClientHeight;
    SetMenuBarAbove(Scrolled);
    QSize Wanted(kClientWidth, kClientHeight);
    if (Scrolled) {
        // The menus stay above what scrolls; each scroll bar that the room calls for takes room too.
        const QSize Content = ClientHolder->size();
        const int Menus = MenuBar1->sizeHint().height();
        const int Across = saClient->horizontalScrollBar()->sizeHint().height();
        const int Down = saClient->verticalScrollBar()->sizeHint().width();
        const QSize View(Room.width(), Room.height() - Menus);
        bool NeedAcross = Content.width() > View.width();
        const bool NeedDown = Content.height() + (NeedAcross ? Across : 0) > View.height();
        NeedAcross = NeedAcross || Content.width() + (NeedDown ? Down : 0) > View.width();
        Wanted = QSize(Content.width() + (NeedDown ? Down : 0),
                       Menus + Content.height() + (NeedAcross ? Across : 0));
    }
    const QRect Place = PlaceWindow(Wanted, Frame, Available,
                                    Centre ? std::nullopt : std::optional<QPoint>(geometry().topLeft()));
    const bool Resized = Place.size() != size();
    setFixedSize(Place.size());
    // A refit moves a window whose size it changed, or whose title bar is on no screen; a window
    // that keeps its size and that the user left across two screens stays where it is.
    const QRect Framed = frameGeometry();
    const bool TitleShown = QGuiApplication::screenAt(Framed.topLeft() + QPoint(16, 8)) ||
                            QGuiApplication::screenAt(Framed.topRight() + QPoint(-16, 8));
    if (Centre || ((Resized || !TitleShown) && Place.topLeft() != geometry().topLeft()))
        move(Place.topLeft() - QPoint(Frame.left(), Frame.top()));
}

void TfrmMain::ShowFocused(QWidget* Widget, Qt::FocusReason Reason) {
    // A click lands on what the user sees already, and a focus set by the program moves no view.
    if (Reason != Qt::TabFocusReason && Reason != Qt::BacktabFocusReason && Reason != Qt::ShortcutFocusReason)
        return;
    if (!ClientHolder->isAncestorOf(Widget))
        return;
    // The area's own scrolling on Tab shows only a text box's cursor, and a Tab from no control
    // does not pass through the area at all.
    const QRect Place(Widget->mapTo(ClientHolder, QPoint(0, 0)), Widget->size());
    const QPoint Centre = Place.center();
    saClient->ensureVisible(Centre.x(), Centre.y(), Place.width() / 2 + 4, Place.height() / 2 + 4);
}

void TfrmMain::SetMenuBarAbove(bool Above) {
    if (Above == (MenuBar1->parentWidget() == this))
        return;
    if (Above) {
        setMenuBar(MenuBar1);
        MenuBar1->show();
        Client->move(0, -kMenuBarHeight);
        ClientHolder->setFixedSize(kClientWidth, kClientHeight - kMenuBarHeight);
        return;
    }
    layout()->setMenuBar(nullptr);
    MenuBar1->setParent(Client);
    MenuBar1->setGeometry(0, 0, kClientWidth, kMenuBarHeight);
    MenuBar1->show();
    Client->move(0, 0);
    ClientHolder->setFixedSize(Client->size());
}

void TfrmMain::BuildControls() {
    saClient = Named(new QScrollArea(this), "saClient");
    saClient->setFrameShape(QFrame::NoFrame);
    saClient->setFocusPolicy(Qt::NoFocus);
    saClient->viewport()->setAutoFillBackground(false);
    ClientHolder = Named(new QWidget, "ClientHolder");
    Client = Named(new QWidget(ClientHolder), "Client");
    Client->setFixedSize(kClientWidth, kClientHeight);
    ClientHolder->setFixedSize(Client->size());
    saClient->setWidget(ClientHolder);
    setCentralWidget(saClient);

    gbAttachedDevice =
        MakeGroup(Client, "gbAttachedDevice", 8, 32, 412, 161, tr("Attached device firmware versions"));
    Label5 = MakeTableLabel(gbAttachedDevice, "Label5", 8, 24, tr("Device status:"));
    lblDeviceStatus = MakeTableLabel(gbAttachedDevice, "lblDeviceStatus", 104, 24, kValuePlaceholder);
    pbCollectData = Named(new QProgressBar(gbAttachedDevice), "pbCollectData");
    pbCollectData->setGeometry(216, 24, 89, 16);
    pbCollectData->setOrientation(Qt::Horizontal);
    pbCollectData->setRange(0, 100);
    pbCollectData->setTextVisible(false);
    pbCollectData->hide();
    pbCollectData->setAccessibleName(tr("Reading the module"));
    pbCollectData->setAccessibleDescription(tr("Time left until the module's versions are read"));
    faPosition = Named(new QVariantAnimation(this), "faPosition");
    faPosition->setDuration(200);
    faPosition->setStartValue(0.0);
    faPosition->setEndValue(0.0);
    connect(faPosition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { pbCollectData->setValue(qRound(value.toDouble())); });
    connect(faPosition, &QVariantAnimation::finished, this, [this] { faPositionFinish(); });
    bSwitchToApplication =
        MakeButton(gbAttachedDevice, "bSwitchToApplication", 312, 22, 88, 22, tr("&Switch to  app"));
    connect(bSwitchToApplication, &QPushButton::clicked, this, [this] { bSwitchToApplicationClick(); });
    bSwitchToApplication->hide();
    bSwitchToApplication->setAccessibleName(tr("Switch to application"));
    bSwitchToApplication->setAccessibleDescription(tr("Restarts the module into its application firmware"));
    lblDeviceStatus->SetCaption(Label5);
    lblDeviceStatus->KeepLeftOf({pbCollectData, bSwitchToApplication}, kStatusGap);
    // The countdown can do with less width; the status line is read whole.
    lblDeviceStatus->LetYield(pbCollectData, kCountdownMinimumWidth);

    gbVersionDatabase =
        MakeGroup(Client, "gbVersionDatabase", 8, 196, 412, 165, tr("Available firmware versions"));
    Label6 = MakeTableLabel(gbVersionDatabase, "Label6", 8, 24, tr("Origin update firmware:"));
    LblOriginFirmwareUpdate =
        MakeTableLabel(gbVersionDatabase, "LblOriginFirmwareUpdate", 154, 24, kValuePlaceholder);
    LblOriginFirmwareUpdate->SetCaption(Label6);
    BuildVersionRows();
    bInfoUpdate = MakeButton(gbVersionDatabase, "bInfoUpdate", 352, 42, 48, 22, tr("&Info"));
    connect(bInfoUpdate, &QPushButton::clicked, this, [this] { bInfoUpdateClick(); });
    bInfoUpdate->setAccessibleName(tr("Release information"));
    bInfoUpdate->setAccessibleDescription(tr("Shows the release notes of the update bundle"));
    pbUpdate = Named(new QProgressBar(gbVersionDatabase), "pbUpdate");
    pbUpdate->setGeometry(208, 67, 185, 16);
    pbUpdate->setOrientation(Qt::Horizontal);
    PaintBarTextInTwoColours(*pbUpdate);
    pbUpdate->hide();
    // Named anew by each use: the target it programs, exports or downloads.
    pbUpdate->setAccessibleName(tr("Programming progress"));

    gbLog = MakeGroup(Client, "gbLog", 424, 32, 497, 329, tr("Update"));
    bUpdate = MakeButton(gbLog, "bUpdate", 16, 24, 465, 33, tr("&Update!"));
    bUpdate->setEnabled(false);
    bUpdate->setAccessibleDescription(tr("Installs the ticked firmware on the module"));
    pbRun = Named(new TRunBar(gbLog), "pbRun");
    pbRun->setGeometry(bUpdate->geometry());
    pbRun->setRange(0, 100);
    pbRun->setAlignment(Qt::AlignCenter);
    PaintBarTextInTwoColours(*pbRun);
    pbRun->hide();
    // A screen reader takes its tooltip, the run's line (ShowRunStage), as its description.
    pbRun->setAccessibleName(tr("Update progress"));
    FRunTicker = Named(new QTimer(this), "FRunTicker");
    FRunTicker->setInterval(250);
    connect(FRunTicker, &QTimer::timeout, this, [this] { ShowRunStage(true); });
    Label1 = MakeTableLabel(gbLog, "Label1", 16, 64, tr("Log:"));
    mmLog = Named(new QPlainTextEdit(gbLog), "mmLog");
    mmLog->setGeometry(16, 80, 465, 233);
    mmLog->setReadOnly(true);
    // A tab stop, so that a keyboard or screen-reader user can read what "Check log!" points at.
    mmLog->setFocusPolicy(Qt::StrongFocus);
    mmLog->setTabChangesFocus(true);
    mmLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmLog->setAccessibleName(tr("Log"));
    mmLog->setAccessibleDescription(tr("Every step of the updater, the newest line last"));
    Label1->setBuddy(mmLog);
    OrderTabStops();

    // The file dialogs start in the documents folder; once used, where the last file was chosen.
    const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SaveDialog1 = Named(new QFileDialog(this, QString(), Documents), "SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setDefaultSuffix("txt");
    SaveDialog1->setNameFilters({tr("Logfiles (*.txt)"), tr("All files (*.*)")});
    OpenDialog1 = Named(new QFileDialog(this, QString(), Documents), "OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix("hex");
    OpenDialog1->setNameFilters({tr("Vendrel ZADIR firmware files (*.hex)"), tr("All files (*.*)")});
}

void TfrmMain::SetStatusText(const QString& Text) {
    lblDeviceStatus->setText(Text);
}

void TfrmMain::BuildVersionRows() {
    for (const TTargetInfo& Info : Targets) {
        TTargetRow& Row = FRows[Info.Target];
        const int Y = RowOf(Info.Target);
        // The bundle's value stands after its longer caption.
        const int ValueX = Info.Target == tgBundle ? 152 : 104;
        const TTargetWidgets& Names = TargetWidgets(Info.Target);
        Row.DeviceCaption =
            MakeTableLabel(gbAttachedDevice, Names.DeviceCaptionLabel, 8, Y, TargetCaption(Info.Target));
        Row.Device = MakeTableLabel(gbAttachedDevice, Names.DeviceLabel, ValueX, Y, kValuePlaceholder, true);
        Row.DatabaseCaption =
            MakeTableLabel(gbVersionDatabase, Names.DatabaseCaptionLabel, 8, Y, TargetCaption(Info.Target));
        // The database's bundle version is not bold, unlike every other value.
        Row.Database = MakeTableLabel(gbVersionDatabase, Names.DatabaseLabel, ValueX, Y, kValuePlaceholder,
                                      Info.Target != tgBundle);
        Row.Device->SetCaption(Row.DeviceCaption);
        Row.Database->SetCaption(Row.DatabaseCaption);
        if (!Names.InstallBox)
            continue;
        auto* Box = Named(new TKvoCheckBox(tr("Install"), gbAttachedDevice), Names.InstallBox);
        // Its caption says what it would do; its name, which target.
        Box->setAccessibleName(tr("Install %1 firmware").arg(TargetWords(Info.Name)));
        Box->setGeometry(213, Y + kCheckBoxRowOffset, 192, 19);
        Box->setProperty("installBox", true); // orange text, from the style sheet
        Box->Tag = 0;
        connect(Box, &QCheckBox::toggled, this, [this, Box] { cbInstallChange(Box); });
        // A press on a box keeps its state through the next automatic choice.
        connect(Box, &TKvoCheckBox::mouseDown, this, [this] { FDisableIsCheckedOnce = true; });
        Row.Install = Box;
    }
}

void TfrmMain::OrderTabStops() {
    QList<QWidget*> Order{bSwitchToApplication};
    for (TTarget Target : ImageTargets)
        Order << FRows[Target].Install;
    Order << bInfoUpdate << bUpdate << mmLog;
    for (int I = 0; I + 1 < Order.size(); ++I)
        setTabOrder(Order[I], Order[I + 1]);
}

void TfrmMain::ShowPwmDacRows(bool Visible) {
    for (const TTargetInfo& Info : Targets) {
        if (!Info.PwmDac)
            continue;
        const TTargetRow& Row = FRows[Info.Target];
        for (TKvoLabel* Label : {Row.DeviceCaption, Row.Device, Row.DatabaseCaption, Row.Database})
            Label->setVisible(Visible);
    }
}

void TfrmMain::BuildMenus() {
    MenuBar1 = Named(new QMenuBar(Client), "MenuBar1");
    MenuBar1->setGeometry(0, 0, kClientWidth, kMenuBarHeight);
    MenuBar1->setNativeMenuBar(false);

    auto Item = [this](QMenu* menu, const char* name, const QString& text) {
        auto* Action = Named(menu->addAction(text), name);
        return Action;
    };
    auto Separator = [](QMenu* menu, const char* name) { return Named(menu->addSeparator(), name); };

    miFile = Named(MenuBar1->addMenu(tr("&File")), "miFile");
    miImport = Item(miFile, "miImport", tr("&Import firmware"));
    miSaveLog = Item(miFile, "miSaveLog", tr("&Save log as"));
    miSaveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuItem2 = Separator(miFile, "MenuItem2");
    miExit = Item(miFile, "miExit", tr("E&xit"));
    miExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    miFirmware = Named(MenuBar1->addMenu(tr("Fi&rmware")), "miFirmware");
    miForceLocalDatabase = Item(miFirmware, "miForceLocalDatabase", tr("&Force use local firmware"));
    miForceLocalDatabase->setCheckable(true);
    miSync = Item(miFirmware, "miSync", tr("&Sync local with web"));
    MenuItem1 = Separator(miFirmware, "MenuItem1");
    miExportControllerFirmware =
        Item(miFirmware, "miExportControllerFirmware", tr("Export &controller firmware"));
    miExportDspFirmware = Item(miFirmware, "miExportDspFirmware", tr("Export &DSP firmware"));
    miExportXmosFirmware = Item(miFirmware, "miExportXmosFirmware", tr("Export &XMOS firmware"));
    for (QAction* A : {miExportControllerFirmware, miExportDspFirmware, miExportXmosFirmware})
        A->setEnabled(false);

    miTools = Named(MenuBar1->addMenu(tr("&Tools")), "miTools");
    miSwitchToBootloader = Item(miTools, "miSwitchToBootloader", tr("Switch to &Bootloader"));
    miSwitchToApplication = Item(miTools, "miSwitchToApplication", tr("Switch to &Application"));
    miUseDelay = Item(miTools, "miUseDelay", tr("Use USB &Delay"));
    miUseDelay->setCheckable(true);
    miUseDelay->setChecked(true);
    connect(miSwitchToBootloader, &QAction::triggered, this, [this] { miSwitchToBootloaderClick(); });
    connect(miSwitchToApplication, &QAction::triggered, this, [this] { miSwitchToApplicationClick(); });
    connect(miUseDelay, &QAction::triggered, this, [this] { miUseDelayClick(); });

    miHelpAndAbout = Named(MenuBar1->addMenu(tr("&Help")), "miHelpAndAbout");
    miHelp = Item(miHelpAndAbout, "miHelp", tr("&Help"));
    miHelp->setShortcut(QKeySequence(Qt::Key_F1));
    MenuItem4 = Separator(miHelpAndAbout, "MenuItem4");
    miAbout = Item(miHelpAndAbout, "miAbout", tr("&About %1").arg(QLatin1String(ZadirProductName)));
    ConnectMenuCommands();
}

void TfrmMain::FormCreate() {
    // The first idle moment: a zero-time timer fires once the event loop runs.
    QTimer::singleShot(0, this, [this] { AppOnIdle(); });
    // Typed key sequences are read from every key press of this window.
    qApp->installEventFilter(this);
    FSession = std::make_unique<TModuleSession>(static_cast<ISessionObserver&>(*this),
                                                QStringLiteral("VendrelZadIr"));
    // Closing, by the window or a signal, ends a download at once: outside a run it is not waited
    // for, and in a run's downloads nothing has been sent yet.
    FSession->SetTransferAbort([this] { return FClosed || FCloseAfterRun; });
    FAppIsBooting = true;
    FShowedNewApplicationVersion = false;
    FInShowDeviceVersionInfo = false;
    FShouldGetVersionInfo = true;
    FOrvanZADIRMode = false;
    FOrvanDACMode = false;

    const TDataFolderChoice DataFolder = ChooseDataFolder();
    FSession->SetDataPath(DataFolder.Path);
    FUsbDelay = DefaultUsbDelayMs;
    if (ProgramLog) {
        ProgramLog->SetUseMsec(CommandlineParamsExtendedLog());
        // Without a data folder no log file is written, neither in the current folder nor in one that
        // an earlier window opened.
        if (DataFolder.Path.isEmpty())
            ProgramLog->CloseLog();
        else if (!ProgramLog->OpenLog(DataFolder.Path))
            AddToLog("No log file: " + DataFolder.Path + "vendrellog.txt cannot be written");
    }
    for (const QString& Note : DataFolder.Notes)
        AddToLog(Note);
    FUpdateStarted = false;
    ParseRestOfCommandline();
    FDisableIsCheckedOnce = false;
    FSuperUserMode = false;
    faPosition->stop();
    pbCollectData->hide();
    pbUpdate->hide();
    bSwitchToApplication->hide();
    FKeyString.clear();
    miTools->menuAction()->setVisible(false);
    FSession->CreateDatabase();
    miForceLocalDatabase->setEnabled(FUpdateFirwmareVersion()->RemoteDatabaseAvailable());
    ShowPwmDacRows(false);
    FUseRecords.fill(nullptr);
    HandleAttachDetachEvent(sadDetached, QString(), QString());

    // Another program (a command line on a service bench) may drive a module; the window leaves it
    // alone and takes the next one.
    FSession->OpenDriver(std::nullopt);
    CheckOptions();
    ShowVersionDatabaseInfo();
}

void TfrmMain::FormDestroy() {
    qApp->removeEventFilter(this);
    faPosition->stop();
    // The driver stops its threads before any of the state its handlers use is gone.
    if (FSession)
        FSession->CloseDriver();
    FUseRecords.fill(nullptr);
    FSession.reset();
}

bool TfrmMain::CommandlineParamsExtendedLog() const {
    for (const QString& Param : FParams)
        if (Param.compare("USEMSEC", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TfrmMain::ParseRestOfCommandline() {
    for (int I = 0; I + 1 < FParams.size(); ++I) {
        if (FParams[I].compare("DELAY", Qt::CaseInsensitive) != 0)
            continue;
        bool Ok = false;
        const int Delay = FParams[I + 1].trimmed().toInt(&Ok);
        if (!Ok)
            continue;
        FUsbDelay = static_cast<uint32_t>(Delay);
        KDLL_SetCommandDelay(Delay);
    }
}

void TfrmMain::CheckOptions() {
    for (const QString& Param : FParams)
        CheckOption(Param);
}

void TfrmMain::ApplyToolsMenuVisibility() {
    miTools->menuAction()->setVisible(FSuperUserMode);
}

void TfrmMain::SetInstallBoxesEnabled(bool Enabled) {
    for (const TTargetRow& Row : FRows)
        if (Row.Install)
            Row.Install->setEnabled(Enabled);
}

bool TfrmMain::IsKeyModeWord(const QString& Text) {
    const QString Word = Text.toLower();
    return Word == QStringLiteral(ZADIR_SUPERUSER_WORD) || Word == QStringLiteral(ZADIR_ORVAN_ZADIR_WORD) ||
           Word == QStringLiteral(ZADIR_ORVAN_DAC_WORD);
}

void TfrmMain::CheckOption(const QString& Option) {
    if (!IsKeyModeWord(Option))
        return;
    const QString Word = Option.toLower();
    if (Word == QStringLiteral(ZADIR_SUPERUSER_WORD)) {
        FSuperUserMode = !FSuperUserMode;
        ApplyToolsMenuVisibility();
        SetInstallBoxesEnabled(FSuperUserMode);
        return;
    }
    const bool Zadir = Word == QStringLiteral(ZADIR_ORVAN_ZADIR_WORD);
    bool& Mode = Zadir ? FOrvanZADIRMode : FOrvanDACMode;
    Mode = !Mode;
    ApplyToolsMenuVisibility();
    if (Mode) {
        miTools->menuAction()->setVisible(false);
        SetInstallBoxesEnabled(false);
        // The service modes tick the module's own targets, or the board's.
        for (TTarget Target : ImageTargets)
            FRows[Target].Install->setChecked(TargetInfo(Target).PwmDac != Zadir);
    } else {
        SetInstallBoxesEnabled(FSuperUserMode);
    }
}

void TfrmMain::FormKeyDown(uint16_t Key, char16_t KeyChar) {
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
    // Update! takes the focus once it can start a run, unless the user has put the focus on a control
    // of their choice; when it can no longer, the focus goes back to no control rather than on to the
    // next one. Decided once the event in hand is done, so that a state that lasts only for the
    // moment of a redraw moves nothing.
    if (watched == bUpdate && event->type() == QEvent::EnabledChange && bUpdate->isEnabled())
        QTimer::singleShot(0, this, [this] {
            if (bUpdate->isEnabled() && (!focusWidget() || focusWidget() == this))
                bUpdate->setFocus();
        });
    if (watched == bUpdate && event->type() == QEvent::FocusOut && !bUpdate->isEnabled())
        QTimer::singleShot(0, this, [this] {
            if (!bUpdate->isEnabled())
                setFocus();
        });
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
        ShowFocused(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* Widget = static_cast<QWidget*>(watched);
        // A key press travels from the focus widget up to its parents; count it once.
        QWidget* First = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (Widget == First && Widget->window() == this) {
            auto* Key = static_cast<QKeyEvent*>(event);
            if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
                const bool EndsKeyWord = IsKeyModeWord(FKeyString);
                FormKeyDown(13, 0);
                // Enter presses a focused button as Space does, but a Return that ends a key word
                // belongs to the word, and a held Enter presses once.
                auto* Button = qobject_cast<QPushButton*>(Widget);
                const bool Plain = (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
                if (Button && Plain && !EndsKeyWord) {
                    if (!Key->isAutoRepeat())
                        Button->animateClick();
                    return true;
                }
            } else if (Key->key() == Qt::Key_Backspace)
                FormKeyDown(8, 0);
            else {
                const QString Text = Key->text();
                const char16_t Char = !Text.isEmpty() && Text.at(0).isPrint() ? Text.at(0).unicode() : 0;
                FormKeyDown(static_cast<uint16_t>(Key->key() & 0xFFFF), Char);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
