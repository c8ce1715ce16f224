#include "gui/channel_panel.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QStringList>
#include <QToolTip>
#include <cmath>

#include "gui/mark_texts.h"

namespace zuz::gui {
namespace {

// Rectangles are kept as left, top, right, bottom with right and bottom outside.
QRect Ltrb(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Texts with units ("℃") need the Latin face before the CJK one; the value (digits, sign,
// point, "OVLD") keeps the narrower CJK face, which fits "-0.00000" in the value band.
QStringList PanelFamilies(const char* first, bool unitsFirst) {
    const QString latin = QString::fromUtf8(kInstalledLatinFace),
                  cjk = QString::fromUtf8(kInstalledCjkFace);
    QStringList families{QString::fromUtf8(first), QString::fromUtf8(kPanelFallbackFace)};
    families << (unitsFirst ? latin : cjk) << (unitsFirst ? cjk : latin);
    return families;
}

int ScreenDpiY() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) return int(std::lround(dpi));
    }
    return 96;
}

}  // namespace

QFont MakePointFont(int tenths) {
    QFont font;
    font.setFamilies(PanelFamilies(kPanelFace, true));
    font.setStyleHint(QFont::AnyStyle);
    // Character height, not cell height: dpi * tenths / 720, to the nearest pixel.
    font.setPixelSize(std::max(1, int(std::lround(ScreenDpiY() * tenths / 720.0))));
    return font;
}

QFont MakeCellHeightFont(int cellHeight) {
    QFont font;
    font.setFamilies(PanelFamilies(kPanelValueFace, false));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    // Qt sizes a font by its em; the cell height is ascent + descent. Search the em that gives it.
    int em = cellHeight;
    for (int step = 0; step < 4; ++step) {
        font.setPixelSize(em);
        const int h = QFontMetrics(font).height();
        if (h == cellHeight || h <= 0) break;
        const int next = std::max(1, int(std::lround(double(em) * cellHeight / h)));
        if (next == em) break;
        em = next;
    }
    return font;
}

OffscreenCanvas::OffscreenCanvas(QPainter& target, const QRect& rect)
    : m_pDC(&target), m_rect(rect) {
    const QPaintDevice* device = target.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    m_bitmap = QPixmap((QSizeF(rect.size()) * ratio).toSize());
    m_bitmap.setDevicePixelRatio(ratio);
    painter_.begin(&m_bitmap);
    // Drawing at the target's coordinates lands in the picture.
    painter_.translate(-rect.topLeft());
    painter_.fillRect(rect, target.background().color());
}

OffscreenCanvas::~OffscreenCanvas() {
    painter_.end();
    m_pDC->drawPixmap(m_rect.topLeft(), m_bitmap);
}

ChannelPanel::ChannelPanel(const ChannelReading& reading, QWidget* parent)
    : QFrame(parent),
      reading_(reading),
      m_fontTitle(MakePointFont(90)),
      m_fontUnit(MakePointFont(108)),
      m_fontMarker(MakePointFont(150)),
      m_fontValue(MakeCellHeightFont(42)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // The panel paints every pixel of its client area itself: nothing is erased before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    reading_.AttachView(this);
    UpdateAccessibleTexts();
}

ChannelPanel::~ChannelPanel() = default;

void ChannelPanel::Repaint() {
    update();
    UpdateAccessibleTexts();
    emit Repainted();
}

void ChannelPanel::SetAlarmShown(bool shown) {
    if (shown == alarmShown_) return;
    alarmShown_ = shown;
    Repaint();
}

void ChannelPanel::UpdateAccessibleTexts() {
    const QString title = QString::fromStdString(reading_.TitleText());
    QString description = QString::fromStdString(reading_.ValueText()) + QLatin1Char(' ') +
                          QString::fromStdString(reading_.UnitText());
    if (reading_.Stale()) description += QStringLiteral(" (无响应)");
    if (alarmShown_) description += QStringLiteral(" (报警)");
    if (accessibleName() != title) setAccessibleName(title);
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

void ChannelPanel::CalcLayout(const QRect& client) {
    const int left = client.left();
    const int top = client.top();
    const int right = client.left() + client.width();
    const int bottom = client.top() + client.height();
    m_rcClient = client;
    m_rcTitle = Ltrb(4, 4, right - 10, 48);
    m_rcUnit = Ltrb(right - 32, 24, right - 4, 56);
    m_rcValue = Ltrb(12, (bottom - top) / 2 - 16, (right - left) - 32, (bottom - top) / 2 + 36);
    m_rcMarker = Ltrb(5, bottom - 20, 20, bottom - 5);
}

void ChannelPanel::DrawPanel(QPainter& dc, const QRect& client) {
    CalcLayout(client);
    dc.fillRect(m_rcClient, kPanelBackground);

    // Each text is clipped to its rectangle (drawText clips unless told not to); none wraps
    // (no word-wrap flag) and none is shortened.
    dc.setFont(m_fontTitle);
    dc.setPen(kPanelTitleColour);
    dc.drawText(m_rcTitle, Qt::AlignLeft | Qt::AlignTop,
                QString::fromStdString(reading_.TitleText()));

    dc.setFont(m_fontUnit);
    dc.setPen(kPanelUnitColour);
    dc.drawText(m_rcUnit, Qt::AlignHCenter | Qt::AlignTop,
                QString::fromStdString(reading_.UnitText()));

    dc.setFont(m_fontValue);
    dc.setPen(reading_.Stale() ? kPanelStaleValueColour : kPanelValueColour);
    dc.drawText(m_rcValue, Qt::AlignCenter | Qt::TextSingleLine,
                QString::fromStdString(reading_.ValueText()));

    if (reading_.Marker()) {
        dc.setFont(m_fontMarker);
        dc.setPen(kPanelMarkerColour);
        dc.drawText(m_rcMarker, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("*"));
    }

    if (alarmShown_) {
        // Inside the edge, clear of every text rectangle (the nearest starts 4 pixels in).
        const int w = kPanelAlarmFrameWidth;
        const QRect r = m_rcClient;
        dc.fillRect(QRect(r.left(), r.top(), r.width(), w), kPanelAlarmColour);
        dc.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), kPanelAlarmColour);
        dc.fillRect(QRect(r.left(), r.top(), w, r.height()), kPanelAlarmColour);
        dc.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), kPanelAlarmColour);
    }
}

void ChannelPanel::OnPaint(QPainter& target) {
    const QRect client = ClientRect();
    target.save();
    target.translate(contentsRect().topLeft());
    {
        OffscreenCanvas memory(target, client);
        DrawPanel(memory.Painter(), client);
    }
    target.restore();
}

void ChannelPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    OnPaint(painter);
}

QString ChannelPanel::ToolTipAt(const QPoint& at) {
    CalcLayout(ClientRect());
    const QPoint p = at - contentsRect().topLeft();
    if (m_rcMarker.contains(p)) return QString::fromUtf8(kMarkerTip);
    if (m_rcValue.contains(p)) {
        if (reading_.Stale()) return QString::fromUtf8(kStaleValueTip);
        if (reading_.ValueText() == "OVLD") return QString::fromUtf8(kOverloadTip);
    }
    // The title may be clipped: it is given whole, with what its parts are.
    if (m_rcTitle.contains(p) && !m_rcUnit.contains(p))
        return QString::fromStdString(reading_.TitleText()) + QLatin1Char('\n') +
               QString::fromUtf8(kTitleTip);
    if (alarmShown_) return QString::fromUtf8(kAlarmFrameTip);
    return {};
}

bool ChannelPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QFrame::event(event);
}

void ChannelPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit DoubleClicked();
}

}  // namespace zuz::gui
