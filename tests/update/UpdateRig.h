// The shared stage of the update-run tests: a local HTTPS update server with a remote database and
// images made by binutils, a simulated module carrying older firmware, and the real window.
#pragma once

#include "LocalUpdateServer.h"
#include "TestFiles.h"
#include "app/MainForm.h"
#include "app/MessageDialog.h"
#include "app/TargetWidgets.h"
#include "app/ZadirStyle.h"
#include "device/KvoWait.h"
#include "firmware/Targets.h"
#include "sim/SimControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <array>
#include <functional>
#include <memory>

namespace updaterig {

using zadirsim::Memory;
using Bytes = std::vector<uint8_t>;

// Where the images lie.
constexpr uint32_t kControllerBase = 0x1000;
constexpr uint32_t kDspBase = 0x10000;
constexpr uint32_t kXmosBase = 0x0000;
constexpr uint32_t kBoardBase = 0x0000;

inline Bytes Random(size_t size, quint32 seed) {
    QRandomGenerator Generator(seed);
    Bytes Bytes(size);
    for (auto& B : Bytes)
        B = uint8_t(Generator.generate());
    return Bytes;
}

// Intel HEX written by binutils, not by us.
inline QString WriteHex(const QString& folder, const QString& name, const Bytes& data, uint32_t base) {
    const QString Bin = folder + "/" + name + ".bin";
    QFile File(Bin);
    if (!File.open(QIODevice::WriteOnly))
        return "cannot write " + Bin;
    File.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    File.close();
    QProcess Objcopy;
    Objcopy.start("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses",
                              QString("0x%1").arg(base, 0, 16), Bin, folder + "/" + name});
    Objcopy.waitForFinished();
    QFile::remove(Bin);
    return Objcopy.exitCode() == 0 ? QString() : QString::fromLocal8Bit(Objcopy.readAllStandardError());
}

inline Bytes Entry(const std::string& version, const std::string& prefix) {
    Bytes Entry(48, 0);
    std::copy(version.begin(), version.end(), Entry.begin());
    std::copy(prefix.begin(), prefix.end(), Entry.begin() + 16);
    return Entry;
}

inline Bytes BoardText(const std::string& version) {
    Bytes Block(32, 0);
    for (size_t K = 0; K < version.size() && K < 16; ++K)
        Block[2 * K] = uint8_t(version[K]);
    return Block;
}

inline QString Text(const Bytes& bytes) {
    QString Text;
    for (uint8_t B : bytes) {
        if (B == 0 || B == 0xFF)
            break;
        Text.append(QChar(B));
    }
    return Text;
}

inline bool InOrder(const QStringList& lines, const QStringList& expected, QString* missing) {
    int At = 0;
    for (const QString& Line : expected) {
        while (At < lines.size() && lines[At] != Line)
            ++At;
        if (At == lines.size()) {
            *missing = Line;
            return false;
        }
        ++At;
    }
    return true;
}

// A module with an application and these versions in its version block and on its board: the bundle
// (with its short version), controller, DSP, XMOS, PWM DAC controller and PWM DAC DSP.
inline zadirsim::ModuleId PlugModuleCarrying(const zadirsim::ModuleConfig& config,
                                             const std::array<std::string, 6>& versions,
                                             uint8_t shortVersion) {
    const zadirsim::ModuleId Module = zadirsim::Plug(config);
    Bytes Application = Random(0x3000, 9);
    Application[6] = 0x0D;
    Application[7] = 0x60;
    zadirsim::WriteMemory(Module, Memory::Controller, 0x1000, Application);
    const uint32_t Block = zadirsim::kVersionBlockAddress;
    Bytes Bundle(17, 0);
    Bundle[0] = shortVersion;
    std::copy(versions[0].begin(), versions[0].end(), Bundle.begin() + 1);
    zadirsim::WriteMemory(Module, Memory::Controller, Block + 0x2F, Bundle);
    zadirsim::WriteMemory(Module, Memory::Controller, Block + 0x40, Entry(versions[1], "Zadir Pic"));
    zadirsim::WriteMemory(Module, Memory::Controller, Block + 0x80, Entry(versions[2], "ZadirDsp"));
    zadirsim::WriteMemory(Module, Memory::Controller, Block + 0xC0, Entry(versions[3], "ZadirXmos"));
    zadirsim::WriteMemory(Module, Memory::BoardController, 0x1E1A0, BoardText(versions[4]));
    zadirsim::WriteMemory(Module, Memory::BoardController, 0x1E1C0, BoardText(versions[5]));
    return Module;
}

// A module carrying older firmware everywhere than the rig's server offers; with a current bundle
// the user's own choice of targets stands, with an outdated one DSP and XMOS are always chosen.
inline zadirsim::ModuleId PlugOutdatedModule(const std::wstring& serial, bool bootloader,
                                             bool bundleCurrent = false) {
    zadirsim::ModuleConfig Config;
    Config.serial = serial;
    Config.bootloader = bootloader;
    // The short version goes with the text: the database's bundle B001.04.000 has 14.
    return PlugModuleCarrying(Config,
                              {bundleCurrent ? "B001.04.000" : "B001.03.000", "C001.02.003", "D001.01.000",
                               "X002.00.001", "P001.00.002", "W001.00.001"},
                              bundleCurrent ? 14 : 13);
}

// A module that carries the server's versions everywhere, with Adjust applied to its configuration.
// Its images are not the server's: only what a run installs is.
inline zadirsim::ModuleId
PlugCurrentModule(const std::wstring& serial,
                  const std::function<void(zadirsim::ModuleConfig&)>& adjust = nullptr) {
    zadirsim::ModuleConfig Config;
    Config.serial = serial;
    if (adjust)
        adjust(Config);
    return PlugModuleCarrying(
        Config, {"B001.04.000", "C001.02.004", "D001.01.001", "X002.00.002", "P001.00.003", "W001.00.002"},
        14);
}

inline const char* const kDatabase = R"([PROGRAMMER]
Version=2.017
CurrentHelpVersion=1
[ZADIR_UPDATE]
Version=B001.04.000
ShortVersion=14
InfoTitle=Bundle 1.4
InfoLines=1
Info1=Everything new
[PIC_FIRMWARE]
Version=C001.02.004
FilenamePrefix=Zadir Pic
[DSP_FIRMWARE]
Version=D001.01.001
FilenamePrefix=ZadirDsp
[XMOS_FIRMWARE]
Version=X002.00.002
FilenamePrefix=ZadirXmos
[PWMDAC_PIC_FIRMWARE]
Version=P001.00.003
FilenamePrefix=PwmPic
[PWMDAC_DSP_FIRMWARE]
Version=W001.00.002
FilenamePrefix=PwmDsp
)";

// Whole-text match in which '*' stands for any run of characters.
inline bool Matches(const QString& text, const QString& pattern) {
    QStringList Pieces = pattern.split('*');
    for (QString& Piece : Pieces)
        Piece = QRegularExpression::escape(Piece);
    return QRegularExpression("\\A" + Pieces.join(".*") + "\\z",
                              QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

// Typed as on the keyboard: the keys go to the widget that has the focus, then Enter.
inline void TypeWord(QWidget& Window, const QString& Word) {
    QWidget* Focus = QApplication::focusWidget();
    QWidget* Keys = Focus && Focus->window() == &Window ? Focus : &Window;
    QTest::keyClicks(Keys, Word);
    QTest::keyClick(Keys, Qt::Key_Return);
}

// A click on the box's square, where a click always toggles it, whatever its caption.
inline void ClickBox(QCheckBox* Box) {
    QStyleOptionButton Option;
    Option.initFrom(Box);
    const QRect Square = Box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &Option, Box);
    QTest::mouseClick(Box, Qt::LeftButton, {}, Square.center());
}

// Where the window keeps the database and the images of a model ("Pelvar", "Durnic").
// A failed run's final message without its cause, which stands under the first line; empty when
// there is none, so that a message without a cause never matches.
inline QString WithoutCause(const QString& Message) {
    QStringList Lines = Message.split('\r');
    if (Lines.size() < 2 || !Lines[1].startsWith("Cause: ") || Lines[1].size() <= 8)
        return QString();
    Lines.removeAt(1);
    return Lines.join('\r');
}

inline QString DatabaseFolder(const QString& Model) {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel/" + Model +
           "/ZadIr/";
}

// Runs an action once, when a given line reaches the window's log: the moment of a run to
// disturb. The action runs from the next pass of the event loop, as a real event would.
class TLogTrigger {
public:
    explicit TLogTrigger(const QWidget& window) : FLog(Control<QPlainTextEdit>(window, "mmLog")) {}
    ~TLogTrigger() { QObject::disconnect(FConnection); }
    void On(const QString& line, std::function<void()> action, bool posted = false) {
        FLine = line;
        FAction = std::move(action);
        FConnection =
            QObject::connect(FLog, &QPlainTextEdit::textChanged, FLog, [this, posted] { Check(posted); });
    }
    bool Armed() const { return bool(FAction); }
    bool Fired() const { return FFired; }

private:
    void Check(bool posted) {
        if (FFired || !FLog->document()->lastBlock().text().startsWith(FLine))
            return;
        FFired = true;
        if (posted)
            QTimer::singleShot(0, FLog, FAction);
        else
            FAction();
    }
    QPlainTextEdit* FLog;
    QString FLine;
    std::function<void()> FAction;
    QMetaObject::Connection FConnection;
    bool FFired = false;
};

// How many bytes each image holds.
struct TImageSizes {
    uint32_t Controller = 0x1000;
    uint32_t Dsp = 0x1800;
    uint32_t Xmos = 0x1200;
    uint32_t Board = 0x0800;
};

// The test class derives from it and calls StartRig, InitRun, CleanupRun and StopRig from its
// initTestCase, init, cleanup and cleanupTestCase.
class TUpdateRig {
public:
    explicit TUpdateRig(const TImageSizes& Sizes = TImageSizes()) : FSizes(Sizes) {}

protected:
    const TImageSizes FSizes;
    QTemporaryDir FWork;
    TLocalUpdateServer FUpdateServer;
    THttpsTestServer& FServer = FUpdateServer.Server();
    Bytes FController = Random(FSizes.Controller, 1), FDsp = Random(FSizes.Dsp, 2),
          FXmos = Random(FSizes.Xmos, 3), FBoardController = Random(FSizes.Board, 4),
          FBoardDsp = Random(FSizes.Board, 5);
    std::unique_ptr<TfrmMain> FWindow;
    zadirsim::ModuleId FModule = 0;
    QStringList FMessages;
    // Each message's title.
    QStringList FTitles;
    // The kind each message showed: "plain", "success" or "failure".
    QStringList FKinds;
    // The questions asked before a run, and who answers them (Yes when nobody is set).
    QStringList FQuestions;
    // Each question's warning, as shown below its text; empty: none, or not on a line of its own in a
    // colour of its own.
    QStringList FQuestionWarnings;
    std::function<int(TFrmMessageDialog&)> FAnswer;

    QString ServerFolder(const QString& model) const { return FWork.path() + "/server/" + model + "/ZadIr"; }

    // A module of the given model carrying older firmware everywhere (see PlugOutdatedModule).
    void PlugOutdated(const std::wstring& serial, bool bootloader, bool bundleCurrent = false) {
        FModule = PlugOutdatedModule(serial, bootloader, bundleCurrent);
    }

    // The window with the module read and the server's database in use; Params as on the command line.
    void OpenWindow(const QStringList& Params = {}) {
        FWindow = std::make_unique<TfrmMain>(Params);
        FWindow->show();
        // Shown, and the server's database fetched for its model.
        QTRY_VERIFY_WITH_TIMEOUT(
            ModuleShown(*FWindow) && MenuAction(*FWindow, "miForceLocalDatabase")->isEnabled(), 5000);
        // The versions are read now rather than at the end of the attach countdown.
        EndCountdown(*FWindow);
        QTRY_VERIFY(LogText(*FWindow).contains("Firmware versions loaded:"));
        QCOMPARE(Shown("LblOriginFirmwareUpdate"), QString("Vendrel database (online)"));
    }

    QString Shown(const char* label) const { return Control<QLabel>(*FWindow, label)->text(); }
    QCheckBox* InstallBox(TTarget target) const {
        return Control<QCheckBox>(*FWindow, TargetWidgets(target).InstallBox);
    }
    QPushButton* UpdateButton() const { return Control<QPushButton>(*FWindow, "bUpdate"); }
    // Super-user mode shows the Tools menu, unless a partner mode hides it.
    bool ToolsShown() const { return Control<QMenu>(*FWindow, "miTools")->menuAction()->isVisible(); }

    // The user's own choice, box by box, as clicks make it; only the super-user may change the
    // automatic choice, so the first click that is needed types the word first.
    void Choose(bool pic, bool dsp, bool xmos, bool pwmPic = false, bool pwmDsp = false) {
        const bool Wanted[ImageTargets.size()] = {pic, dsp, xmos, pwmPic, pwmDsp};
        for (size_t I = 0; I < ImageTargets.size(); ++I) {
            QCheckBox* Box = InstallBox(ImageTargets[I]);
            if (Box->isChecked() == Wanted[I])
                continue;
            if (!ToolsShown())
                TypeWord(*FWindow, ZADIR_SUPERUSER_WORD_FOR_TESTS);
            QVERIFY(ToolsShown());
            ClickBox(Box);
            QVERIFY2(Box->isChecked() == Wanted[I], qPrintable(Box->objectName()));
        }
    }

    // Presses Update; returns the final message's text.
    QString RunUpdate() {
        FMessages.clear();
        FKinds.clear();
        FQuestions.clear();
        FQuestionWarnings.clear();
        if (!UpdateButton()->isEnabled())
            return "Update disabled";
        QTest::mouseClick(UpdateButton(), Qt::LeftButton);
        return FMessages.isEmpty() ? QString() : FMessages.last();
    }

    QStringList Log() const { return LogLines(*FWindow); }
    // Version reads that have ended, well or not.
    int VersionReads() const {
        return Log()
            .filter(QRegularExpression("^(Firmware versions loaded:|failed to read firmware versions)"))
            .size();
    }

    void CheckControllerProgrammed() {
        const Bytes Memory =
            zadirsim::ReadMemory(FModule, Memory::Controller, kControllerBase, FSizes.Controller);
        Bytes Expected = FController;
        Expected[6] = 0x0D; // the signature
        Expected[7] = 0x60;
        Expected[0x16] = Memory[0x16]; // the module's own check value
        Expected[0x17] = Memory[0x17];
        QVERIFY(Memory == Expected);
    }

    // The module's own targets hold the new images and versions, and the module runs its application.
    void CheckModuleInstalled() {
        CheckControllerProgrammed();
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kDspBase, FSizes.Dsp) == FDsp);
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::ExternalFlash, kXmosBase, FSizes.Xmos) == FXmos);
        QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
        QVERIFY(!zadirsim::State(FModule).bootloader);
    }

    // Every target of a Durnic module holds the new image, version entry and version text.
    void CheckEverythingInstalled() {
        CheckModuleInstalled();
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardController, kBoardBase, FSizes.Board) ==
                FBoardController);
        QVERIFY(zadirsim::ReadMemory(FModule, Memory::BoardDsp, kBoardBase, FSizes.Board) == FBoardDsp);
        QCOMPARE(EntryVersion(0x30), QString("B001.04.000"));
        QCOMPARE(EntryVersion(0x40), QString("C001.02.004"));
        QCOMPARE(EntryVersion(0x80), QString("D001.01.001"));
        QCOMPARE(EntryVersion(0xC0), QString("X002.00.002"));
        QCOMPARE(BoardVersionText(0x1E1A0), QString("P001.00.003"));
        QCOMPARE(BoardVersionText(0x1E1C0), QString("W001.00.002"));
        QVERIFY(!zadirsim::State(FModule).bootloader);
        QVERIFY(!zadirsim::State(FModule).boardBootloader);
        // The run gives the board its audio back itself: nothing after it may be needed for that.
        QVERIFY(zadirsim::State(FModule).frontTransmission);
    }

    QString BoardVersionText(uint32_t address) {
        const Bytes Block = zadirsim::ReadMemory(FModule, Memory::BoardController, address, 32);
        Bytes Chars;
        for (size_t I = 0; I < Block.size(); I += 2)
            Chars.push_back(Block[I]);
        return Text(Chars);
    }

    QString EntryVersion(int offset) {
        return Text(
            zadirsim::ReadMemory(FModule, Memory::Controller, zadirsim::kVersionBlockAddress + offset, 16));
    }

    void StartRig() {
        QVERIFY(FWork.isValid());
        QString Error = FUpdateServer.Start(FWork.path());
        QVERIFY2(Error.isEmpty(), qPrintable(Error));
        for (const QString Model : {"Pelvar", "Durnic"}) {
            const QString Folder = ServerFolder(Model);
            QVERIFY(QDir().mkpath(Folder));
            QVERIFY(WriteFile(Folder + "/vendreldigin.vdl", kDatabase));
            for (auto [name, data, base] :
                 {std::tuple{"Zadir Pic C001.02.004.hex", &FController, kControllerBase},
                  std::tuple{"ZadirDsp D001.01.001.hex", &FDsp, kDspBase},
                  std::tuple{"ZadirXmos X002.00.002.hex", &FXmos, kXmosBase},
                  std::tuple{"PwmPic P001.00.003.hex", &FBoardController, kBoardBase},
                  std::tuple{"PwmDsp W001.00.002.hex", &FBoardDsp, kBoardBase}}) {
                Error = WriteHex(Folder, name, *data, base);
                QVERIFY2(Error.isEmpty(), qPrintable(Error));
            }
        }
        qputenv("VENDREL_UPDATE_URL", FServer.BaseUrl().toUtf8());
        SetDialogResponder([this](QDialog& dialog) {
            auto* Message = qobject_cast<TFrmMessageDialog*>(&dialog);
            if (!Message)
                return int(mrYes);
            // The dialog shows the message's carriage returns as line breaks.
            const QString Text = Message->LblInfo->text().replace('\n', '\r');
            // The question before a run has a No; a message has only its Ok.
            if (!Message->bNo->isHidden()) {
                FQuestions.append(Text);
                const QLabel* Warning = Message->lblWarning;
                const bool Apart = !Warning->isHidden() &&
                                   Warning->y() >= Message->saInfo->geometry().bottom() &&
                                   TextColor(*Warning) != TextColor(*Message->LblInfo);
                FQuestionWarnings.append(Apart ? Warning->text() : QString());
                return FAnswer ? FAnswer(*Message) : int(mrYes);
            }
            FMessages.append(Text);
            FTitles.append(Message->lblTitle->text());
            FKinds.append(Message->property("messageKind").toString());
            return int(mrYes);
        });
    }
    void StopRig() {
        SetDialogResponder({});
        FUpdateServer.Stop();
    }
    void InitRun() {
        kvo::SetPauseScale(0.02);
        FServer.SetControl(QJsonObject());
        zadirsim::Reset();
        // Every run starts without a local database, as on a new computer.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Vendrel")
            .removeRecursively();
    }
    void CleanupRun() {
        FAnswer = nullptr;
        FWindow.reset();
        zadirsim::Reset();
        kvo::SetPauseScale(1.0);
    }
};

} // namespace updaterig
