// The About window: brand artwork, the updater's version and, when the update
// server publishes a newer updater, a notice of it.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;

// The maker's web site.
constexpr char VendrelHostName[] = "www.vendrel.example";
// The address of the maker's web site, for texts that point the user to it.
QString VendrelWebAddress();

// A version number with exactly three decimals and a decimal point in every locale.
QString FloatToString(double Value);

// Opens a web page or document with the user's default application. While an
// opener is set (tests), it is called instead.
using TUrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(TUrlOpener aOpener);
bool OpenUrl(const QUrl& Url);

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(QWidget* Owner, double aCurrentSoftwareVersion, double aWebSoftwareVersion);

    void FormCreate(QObject* Sender);
    void lblUrlClick(QObject* Sender);
    // Opens the web site of `HostName` in the user's browser.
    static void Open(const QString& HostName);

    double FCurrentSoftwareVersion = 0;
    double FWebSoftwareVersion = 0;

    // Controls, named as their objectName.
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblUrl = nullptr;
    QLabel* lblSoftwareVersion = nullptr;
    QLabel* LblNewVersionAvailable = nullptr;
    QPushButton* bClose = nullptr;

public slots:
    // Escape and the window manager's close end the window as its "Close" does.
    void reject() override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
