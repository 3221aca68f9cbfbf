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

void MyProgressBar::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    // Nothing to draw on an empty widget (and the wave frequency below
    // divides by the width).
    if (w <= 0 || h <= 0)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const int side = std::min(w, h);

    // Water line as a fraction of the height from the top: 0 at the top of the
    // range, 1 at the bottom. An empty range has no inside: a value above it is
    // full, anything else empty.
    double level;
    if (m_maxValue != m_minValue)
        level = 1.0 - double(m_value - m_minValue) / double(m_maxValue - m_minValue);
    else
        level = m_value > m_minValue ? 0.0 : 1.0;

    const double freq = m_density * M_PI / w;
    const double amplitude = h * m_amplitude;
    const double base = h * level;

    m_offset += 0.6;
    if (m_offset > double(w / 2))
        m_offset = 0;

    QPainterPath waveA;
    QPainterPath waveB;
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

    QPainterPath shape;
    switch (m_shape) {
    case 0: {
        painter.setBrush(m_outerColor);
        painter.drawRect(rect());
        const QRect inner(m_border, m_border, w - 2 * m_border, h - 2 * m_border);
        painter.setBrush(m_innerColor);
        painter.drawRect(inner);
        shape.addRect(inner);
        break;
    }
    case 1: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_outerColor);
        painter.drawEllipse(QRect((w - side) / 2, (h - side) / 2, side, h));
        const int inner = side - 2 * m_border;
        const QRect innerBox((w - inner) / 2, m_border, inner, inner);
        painter.setBrush(m_innerColor);
        painter.drawEllipse(innerBox);
        shape.addEllipse(innerBox);
        break;
    }
    case 2: {
        painter.setBrush(m_outerColor);
        painter.drawEllipse(rect());
        const QRect inner(m_border, m_border, w - 2 * m_border, h - 2 * m_border);
        painter.setBrush(m_innerColor);
        painter.drawEllipse(inner);
        shape.addEllipse(inner);
        break;
    }
    default:
        break;
    }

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

    const int pixelSize = width() / 8;
    if (pixelSize > 0)
        m_font.setPixelSize(pixelSize);
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1%").arg(m_value));
}
