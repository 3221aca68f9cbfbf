#include "startstop/MyProgressBar.h"

#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

MyProgressBar::MyProgressBar(QWidget *parent)
    : QProgressBar(parent)
    , m_shape(0)
    , m_waveColor(180, 255, 255)
    , m_textColor(Qt::white)
    , m_outerColor(Qt::black)
    , m_innerColor(Qt::gray)
    , m_font(QStringLiteral("Microsoft YaHei"))
    , m_value(100)
    , m_minValue(0)
    , m_maxValue(100)
    , m_density(2)
    , m_amplitude(0.02)
    , m_offset(50.0)
    , m_border(10)
{
    resize(220, 220);
    // The animation timer is started when the bar is shown (showEvent) and
    // killed when it is hidden: a bar on a page that is not shown costs nothing.
}

void MyProgressBar::setValue(int value)
{
    m_value = value;
}

void MyProgressBar::setShape(int shape)
{
    m_shape = shape;
}

void MyProgressBar::setBorderWidth(int border)
{
    m_border = border;
}

void MyProgressBar::setOuterColor(const QColor &color)
{
    m_outerColor = color;
}

void MyProgressBar::setInnerColor(const QColor &color)
{
    m_innerColor = color;
}

void MyProgressBar::setWaveColor(const QColor &color)
{
    m_waveColor = color;
}

void MyProgressBar::startAnimation()
{
    if (m_timerId == 0)
        m_timerId = startTimer(FrameInterval, Qt::CoarseTimer);
}

void MyProgressBar::stopAnimation()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void MyProgressBar::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    startAnimation();
}

void MyProgressBar::hideEvent(QHideEvent *event)
{
    stopAnimation();
    QProgressBar::hideEvent(event);
}

void MyProgressBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QProgressBar::timerEvent(event);
        return;
    }
    update();
}

double MyProgressBar::waterLevel() const
{
    // Water line as a fraction of the height from the top: 0 at the top of the
    // range, 1 at the bottom. An empty range has no inside: a value above it is
    // full, anything else empty.
    if (m_maxValue != m_minValue)
        return 1.0 - double(m_value - m_minValue) / double(m_maxValue - m_minValue);
    return m_value > m_minValue ? 0.0 : 1.0;
}

void MyProgressBar::buildWaves(int w, int h, QPainterPath &waveA, QPainterPath &waveB)
{
    const double freq = m_density * M_PI / w;
    const double amplitude = h * m_amplitude;
    const double base = h * waterLevel();

    // Every repaint moves the waves on; past half the width they start again.
    m_offset += 0.6;
    if (m_offset > double(w / 2))
        m_offset = 0;

    waveA.moveTo(0, h);
    waveB.moveTo(0, h);
    const double shiftB = (w / 2) * freq;
    for (int x = 0; x <= w; ++x) {
        double yA;
        double yB;
        if (m_value == m_minValue) {
            yA = yB = h;
        } else if (m_value == m_maxValue) {
            yA = yB = 0;
        } else {
            yA = amplitude * std::sin(freq * x + m_offset) + base;
            yB = amplitude * std::sin(freq * x + m_offset + shiftB) + base;
        }
        waveA.lineTo(x, yA);
        waveB.lineTo(x, yB);
    }
    waveA.lineTo(w, h);
    waveB.lineTo(w, h);
}

QPainterPath MyProgressBar::paintShape(QPainter &painter, int w, int h) const
{
    // Outer and inner box of each shape. The rectangle and the ellipse span the
    // widget and keep the painter's default outline; the circle takes the
    // smaller side as its diameter, sits at the top and has no outline.
    QRect outer;
    QRect inner;
    bool ellipse = true;
    switch (m_shape) {
    case 0:
        ellipse = false;
        Q_FALLTHROUGH();
    case 2:
        outer = rect();
        inner = QRect(m_border, m_border, w - 2 * m_border, h - 2 * m_border);
        break;
    case 1: {
        const int side = std::min(w, h);
        const int innerSide = side - 2 * m_border;
        painter.setPen(Qt::NoPen);
        // The full height, not the side: for a square bar the circle of diameter side.
        outer = QRect((w - side) / 2, (h - side) / 2, side, h);
        inner = QRect((w - innerSide) / 2, m_border, innerSide, innerSide);
        break;
    }
    default:
        return QPainterPath();
    }

    QPainterPath shape;
    painter.setBrush(m_outerColor);
    if (ellipse) {
        painter.drawEllipse(outer);
        painter.setBrush(m_innerColor);
        painter.drawEllipse(inner);
        shape.addEllipse(inner);
    } else {
        painter.drawRect(outer);
        painter.setBrush(m_innerColor);
        painter.drawRect(inner);
        shape.addRect(inner);
    }
    return shape;
}

void MyProgressBar::paintWater(QPainter &painter, const QPainterPath &shape, const QPainterPath &waveA,
                               const QPainterPath &waveB) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    QColor water = m_waveColor;
    water.setAlpha(100);
    painter.setBrush(water);
    painter.drawPath(shape.intersected(waveA));
    water.setAlpha(180);
    painter.setBrush(water);
    painter.drawPath(shape.intersected(waveB));
    painter.restore();
}

void MyProgressBar::paintText(QPainter &painter)
{
    const int pixelSize = width() / 8;
    if (pixelSize > 0)
        m_font.setPixelSize(pixelSize);
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1%").arg(m_value));
}

void MyProgressBar::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    // Nothing to draw on an empty widget (and the wave frequency divides by the width).
    if (w <= 0 || h <= 0)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath waveA;
    QPainterPath waveB;
    buildWaves(w, h, waveA, waveB);
    const QPainterPath shape = paintShape(painter, w, h);
    paintWater(painter, shape, waveA, waveB);
    paintText(painter);
}
