#include "app/About.h"

#include "app/MessageDialog.h"
#include "app/Widgets.h"
#include "app/ZadirStyle.h"
#include "common/ZadirProduct.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QUrl>
#include <QtMath>
#include <cmath>

namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 338;

// Made on the first call, so an opener can be set even while other static objects are still being
// built.
TUrlOpener& UrlOpener() {
    static TUrlOpener Opener;
    return Opener;
}

// The labels stand in no layout, so without adjustSize they would keep their old size and cut a
// longer text.
void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

// A horizontal gradient along the width with the given stops.
QLinearGradient AlongWidth(qreal width, std::initializer_list<std::pair<qreal, QColor>> stops) {
    QLinearGradient Gradient(0, 0, width, 0);
    for (const auto& [at, color] : stops)
        Gradient.setColorAt(at, color);
    return Gradient;
}

QColor WithAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// The brand picture: a sampled, stepped signal that turns into the smooth wave a
// DAC makes of it, drawn over a faint scope grid. Drawn rather than loaded, so it
// needs no image plug-in and stays sharp at any pixel ratio.
QPixmap BrandArtwork(const QSize& size, qreal ratio) {
    QPixmap Pixmap(size * ratio);
    Pixmap.setDevicePixelRatio(ratio);
    Pixmap.fill(ZadirBlack);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    const qreal W = size.width();
    const qreal H = size.height();
    const QColor Orange = ZadirDarkOrange;
    const QColor Amber = ZadirOrange;
    const QColor Lime = ZadirArtworkLime;

    QRadialGradient Glow(QPointF(W * 0.62, H * 0.55), W * 0.5);
    Glow.setColorAt(0, WithAlpha(Orange, ZadirAboutGlowAlpha));
    Glow.setColorAt(1, WithAlpha(Orange, 0));
    Painter.fillRect(QRectF(0, 0, W, H), Glow);

    // Rule under the heading.
    Painter.fillRect(QRectF(8, 84, 300, 1.5),
                     AlongWidth(308, {{0.0, WithAlpha(Orange, 200)}, {1.0, WithAlpha(Orange, 0)}}));

    // Scope grid between the heading and the version lines, fading out at the sides.
    const QRectF Band(0, 98, W, 176);
    const QColor GridColor = WithAlpha(ZadirWhite, ZadirAboutGridAlpha);
    Painter.setPen(QPen(QBrush(AlongWidth(W, {{0.0, WithAlpha(GridColor, 0)},
                                              {0.25, GridColor},
                                              {0.85, GridColor},
                                              {1.0, WithAlpha(GridColor, 0)}})),
                        1));
    for (qreal X = 12.5; X < W; X += 24)
        Painter.drawLine(QPointF(X, Band.top()), QPointF(X, Band.bottom()));
    for (qreal Y = Band.top() + 0.5; Y <= Band.bottom(); Y += 22)
        Painter.drawLine(QPointF(0, Y), QPointF(W, Y));

    const qreal Baseline = Band.center().y();
    const qreal Amplitude = 60;
    const auto Wave = [&](qreal x) { return Baseline - Amplitude * std::sin(2 * M_PI * (x - 16) / 210); };

    // The samples: held steps with a dot where each sample is taken, fading to the right.
    const qreal Step = 14;
    const qreal StepsEnd = W * 0.6;
    QPainterPath Steps;
    Steps.moveTo(16, Wave(16));
    for (qreal X = 16; X < StepsEnd; X += Step) {
        Steps.lineTo(X, Wave(X));
        Steps.lineTo(X + Step, Wave(X));
    }
    const QLinearGradient StepFade = AlongWidth(
        W, {{0.0, Orange}, {0.36, Orange}, {0.6, WithAlpha(Orange, 0)}, {1.0, WithAlpha(Orange, 0)}});
    Painter.setPen(QPen(QBrush(StepFade), 1.6));
    Painter.drawPath(Steps);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(QBrush(StepFade));
    for (qreal X = 16; X < StepsEnd; X += Step)
        Painter.drawEllipse(QPointF(X, Wave(X)), 2.2, 2.2);

    // The reconstructed signal, from amber into lime, with a soft halo.
    QPainterPath Smooth;
    const qreal SmoothStart = W * 0.3;
    Smooth.moveTo(SmoothStart, Wave(SmoothStart));
    for (qreal X = SmoothStart; X <= W - 16; X += 1.5)
        Smooth.lineTo(X, Wave(X));
    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(QPen(QBrush(AlongWidth(W, {{0.0, WithAlpha(Amber, 0)},
                                              {0.3, WithAlpha(Amber, 0)},
                                              {0.55, WithAlpha(Amber, 46)},
                                              {1.0, WithAlpha(Lime, 46)}})),
                        9, Qt::SolidLine, Qt::RoundCap));
    Painter.drawPath(Smooth);
    Painter.setPen(
        QPen(QBrush(AlongWidth(
                 W, {{0.0, WithAlpha(Amber, 0)}, {0.3, WithAlpha(Amber, 0)}, {0.5, Amber}, {1.0, Lime}})),
             2.4, Qt::SolidLine, Qt::RoundCap));
    Painter.drawPath(Smooth);
    return Pixmap;
}

} // namespace

QString VendrelWebAddress() {
    return QStringLiteral("https://") + QLatin1String(VendrelHostName);
}

QString FloatToString(double Value) {
    return QString::asprintf("%0.3f", Value).replace(QLatin1Char(','), QLatin1Char('.'));
}

// An empty function brings back the desktop's handler.
void SetUrlOpener(TUrlOpener aOpener) {
    UrlOpener() = std::move(aOpener);
}

bool OpenUrl(const QUrl& Url) {
    // A copy, so an opener that calls SetUrlOpener does not destroy itself while it runs.
    const TUrlOpener Opener = UrlOpener();
    return Opener ? Opener(Url) : QDesktopServices::openUrl(Url);
}

// Without a position of its own the window opens centred over its owner (or the screen).
TAboutForm::TAboutForm(QWidget* Owner, double aCurrentSoftwareVersion, double aWebSoftwareVersion)
    : QDialog(Owner ? Owner : DialogOwner()), FCurrentSoftwareVersion(aCurrentSoftwareVersion),
      FWebSoftwareVersion(aWebSoftwareVersion) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About %1").arg(QLatin1String(ZadirProductName)));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette Black = palette();
    Black.setColor(QPalette::Window, ZadirBlack);
    Black.setColor(QPalette::WindowText, ZadirWhite);
    setPalette(Black);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->setPixmap(BrandArtwork(size(), devicePixelRatioF()));
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->setAccessibleName(tr("Vendrel artwork"));
    Image1->setAccessibleDescription(tr("A sampled signal that turns into a smooth wave"));

    // The product's name: the brand large, the rest below it.
    const QString Product = QLatin1String(ZadirProductName);
    const QString Brand = QLatin1String(ZadirBrandName);
    Label1 = MakeLabel(this, "Label1", {8, 8}, Brand, {22});
    SetTextColor(*Label1, ZadirOrange);
    Label2 = MakeLabel(this, "Label2", {8, 36}, Product.mid(Brand.size()).trimmed(), {14});
    lblUrl = MakeLabel(this, "lblUrl", {8, 54}, QString::fromLatin1(VendrelHostName), {14});
    QFont Link = lblUrl->font();
    Link.setUnderline(true);
    lblUrl->setFont(Link);
    lblUrl->adjustSize();
    lblUrl->setCursor(Qt::PointingHandCursor);
    SetTextColor(*lblUrl, ZadirOrange);
    lblUrl->installEventFilter(this);
    lblUrl->setAccessibleDescription(tr("Opens the maker's web site"));
    lblSoftwareVersion =
        MakeLabel(this, "lblSoftwareVersion", {8, 295}, QStringLiteral("Softwareversion:"), {14});
    SetTextColor(*lblSoftwareVersion, ZadirOrange);
    LblNewVersionAvailable =
        MakeLabel(this, "LblNewVersionAvailable", {8, 311}, QStringLiteral("Softwareversion:"), {14});
    SetTextColor(*LblNewVersionAvailable, ZadirOrange);
    LblNewVersionAvailable->hide();
    bClose = new QPushButton(tr("&Close"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setGeometry(496, 308, 80, 22);
    connect(bClose, &QPushButton::clicked, this, [this] { done(mrClose); });
    bClose->setAccessibleDescription(tr("Closes the About window"));
    FormCreate(this);
}

// QDialog's own version would end with Rejected; this one gives the caller the same result as the
// button.
void TAboutForm::reject() {
    done(mrClose);
}

void TAboutForm::FormCreate(QObject*) {
    SetLabelText(lblSoftwareVersion, tr("Software version %1").arg(FloatToString(FCurrentSoftwareVersion)));
    if (FWebSoftwareVersion > FCurrentSoftwareVersion) {
        SetLabelText(LblNewVersionAvailable,
                     tr("Version %1 is now available!").arg(FloatToString(FWebSoftwareVersion)));
        LblNewVersionAvailable->show();
    }
}

void TAboutForm::lblUrlClick(QObject*) {
    // The label's text is used as the address, so it must stay a bare host name without a scheme.
    Open(lblUrl->text());
}

// Always https, so nothing on the way can read or rewrite the page.
void TAboutForm::Open(const QString& HostName) {
    OpenUrl(QUrl(QStringLiteral("https://") + HostName));
}

bool TAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Acts on the release and only inside the label, so a press that is dragged off the link opens
    // nothing. The position is relative to the label, as is rect().
    if (Watched == lblUrl && Event->type() == QEvent::MouseButtonRelease) {
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() == Qt::LeftButton && lblUrl->rect().contains(Mouse->position().toPoint())) {
            lblUrlClick(lblUrl);
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
