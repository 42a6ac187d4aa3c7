#include "app/About.h"

#include "app/MessageDialog.h"
#include "app/ZadirStyle.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QUrl>
#include <QtMath>
#include <cmath>

namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 338;

TUrlOpener& UrlOpener() {
    static TUrlOpener opener;
    return opener;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int pixelSize, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->move(x, y);
    label->setText(text);
    label->adjustSize();
    return label;
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

// A horizontal gradient along the width with the given stops.
QLinearGradient AlongWidth(qreal width, std::initializer_list<std::pair<qreal, QColor>> stops) {
    QLinearGradient gradient(0, 0, width, 0);
    for (const auto& [at, color] : stops)
        gradient.setColorAt(at, color);
    return gradient;
}

QColor WithAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// The brand picture: a sampled, stepped signal that turns into the smooth wave a
// DAC makes of it, drawn over a faint scope grid. Drawn rather than loaded, so it
// needs no image plug-in and stays sharp at any pixel ratio.
QPixmap BrandArtwork(const QSize& size, qreal ratio) {
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const QColor orange = ZadirDarkOrange;
    const QColor amber = ZadirOrange;
    const QColor lime(0x9A, 0xCD, 0x32);

    QRadialGradient glow(QPointF(w * 0.62, h * 0.55), w * 0.5);
    glow.setColorAt(0, WithAlpha(orange, 56));
    glow.setColorAt(1, WithAlpha(orange, 0));
    painter.fillRect(QRectF(0, 0, w, h), glow);

    // Rule under the heading.
    painter.fillRect(QRectF(8, 84, 300, 1.5),
                     AlongWidth(308, {{0.0, WithAlpha(orange, 200)}, {1.0, WithAlpha(orange, 0)}}));

    // Scope grid between the heading and the version lines, fading out at the sides.
    const QRectF band(0, 98, w, 176);
    const QColor gridColor(255, 255, 255, 20);
    painter.setPen(QPen(QBrush(AlongWidth(w, {{0.0, WithAlpha(gridColor, 0)},
                                              {0.25, gridColor},
                                              {0.85, gridColor},
                                              {1.0, WithAlpha(gridColor, 0)}})),
                        1));
    for (qreal x = 12.5; x < w; x += 24)
        painter.drawLine(QPointF(x, band.top()), QPointF(x, band.bottom()));
    for (qreal y = band.top() + 0.5; y <= band.bottom(); y += 22)
        painter.drawLine(QPointF(0, y), QPointF(w, y));

    const qreal baseline = band.center().y();
    const qreal amplitude = 60;
    const auto wave = [&](qreal x) { return baseline - amplitude * std::sin(2 * M_PI * (x - 16) / 210); };

    // The samples: held steps with a dot where each sample is taken, fading to the right.
    const qreal step = 14;
    const qreal stepsEnd = w * 0.6;
    QPainterPath steps;
    steps.moveTo(16, wave(16));
    for (qreal x = 16; x < stepsEnd; x += step) {
        steps.lineTo(x, wave(x));
        steps.lineTo(x + step, wave(x));
    }
    const QLinearGradient stepFade = AlongWidth(
        w, {{0.0, orange}, {0.36, orange}, {0.6, WithAlpha(orange, 0)}, {1.0, WithAlpha(orange, 0)}});
    painter.setPen(QPen(QBrush(stepFade), 1.6));
    painter.drawPath(steps);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(stepFade));
    for (qreal x = 16; x < stepsEnd; x += step)
        painter.drawEllipse(QPointF(x, wave(x)), 2.2, 2.2);

    // The reconstructed signal, from amber into lime, with a soft halo.
    QPainterPath smooth;
    const qreal smoothStart = w * 0.3;
    smooth.moveTo(smoothStart, wave(smoothStart));
    for (qreal x = smoothStart; x <= w - 16; x += 1.5)
        smooth.lineTo(x, wave(x));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(AlongWidth(w, {{0.0, WithAlpha(amber, 0)},
                                              {0.3, WithAlpha(amber, 0)},
                                              {0.55, WithAlpha(amber, 46)},
                                              {1.0, WithAlpha(lime, 46)}})),
                        9, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(smooth);
    painter.setPen(
        QPen(QBrush(AlongWidth(
                 w, {{0.0, WithAlpha(amber, 0)}, {0.3, WithAlpha(amber, 0)}, {0.5, amber}, {1.0, lime}})),
             2.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(smooth);
    return pixmap;
}

} // namespace

QString VendrelWebAddress() {
    return QStringLiteral("https://") + QLatin1String(VendrelHostName);
}

QString FloatToString(double Value) {
    return QString::asprintf("%0.3f", Value).replace(QLatin1Char(','), QLatin1Char('.'));
}

void SetUrlOpener(TUrlOpener aOpener) {
    UrlOpener() = std::move(aOpener);
}

bool OpenUrl(const QUrl& Url) {
    const TUrlOpener opener = UrlOpener();
    return opener ? opener(Url) : QDesktopServices::openUrl(Url);
}

TAboutForm::TAboutForm(QWidget* Owner, double aCurrentSoftwareVersion, double aWebSoftwareVersion)
    : QDialog(Owner), FCurrentSoftwareVersion(aCurrentSoftwareVersion),
      FWebSoftwareVersion(aWebSoftwareVersion) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(BrandArtwork(size(), devicePixelRatioF()));
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label1 = MakeLabel(this, "Label1", 8, 8, 22, QStringLiteral("Vendrel"));
    SetTextColor(*Label1, ZadirOrange);
    Label2 = MakeLabel(this, "Label2", 8, 36, 14, QStringLiteral("DAC ZADIR programmer"));
    lblUrl = MakeLabel(this, "lblUrl", 8, 54, 14, QString::fromLatin1(VendrelHostName));
    QFont link = lblUrl->font();
    link.setUnderline(true);
    lblUrl->setFont(link);
    lblUrl->adjustSize();
    lblUrl->setCursor(Qt::PointingHandCursor);
    SetTextColor(*lblUrl, ZadirOrange);
    lblUrl->installEventFilter(this);
    lblSoftwareVersion =
        MakeLabel(this, "lblSoftwareVersion", 8, 295, 14, QStringLiteral("Softwareversion:"));
    SetTextColor(*lblSoftwareVersion, ZadirOrange);
    LblNewVersionAvailable =
        MakeLabel(this, "LblNewVersionAvailable", 8, 311, 14, QStringLiteral("Softwareversion:"));
    SetTextColor(*LblNewVersionAvailable, ZadirOrange);
    LblNewVersionAvailable->hide();
    bClose = new QPushButton(QStringLiteral("Close"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setGeometry(496, 308, 80, 22);
    connect(bClose, &QPushButton::clicked, this, [this] { done(mrClose); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate(this);
}

void TAboutForm::FormCreate(QObject*) {
    SetLabelText(lblSoftwareVersion,
                 QStringLiteral("Software version %1").arg(FloatToString(FCurrentSoftwareVersion)));
    if (FWebSoftwareVersion > FCurrentSoftwareVersion) {
        SetLabelText(LblNewVersionAvailable,
                     QStringLiteral("Version %1 is now available!").arg(FloatToString(FWebSoftwareVersion)));
        LblNewVersionAvailable->show();
    }
}

void TAboutForm::lblUrlClick(QObject*) {
    Open(lblUrl->text());
}

// Always https, so nothing on the way can read or rewrite the page.
void TAboutForm::Open(const QString& HostName) {
    OpenUrl(QUrl(QStringLiteral("https://") + HostName));
}

bool TAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lblUrl && Event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() == Qt::LeftButton && lblUrl->rect().contains(mouse->position().toPoint())) {
            lblUrlClick(lblUrl);
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
