#pragma once

#include <QColor>
#include <QFont>
#include <QProgressBar>

class QHideEvent;
class QPainter;
class QPainterPath;
class QPaintEvent;
class QShowEvent;
class QTimerEvent;

// The water-level progress display of the start/stop panel: a shape filled
// from below up to the percentage reached, its surface drawn as two moving sine
// waves, the number written at the bottom. It keeps its own value and range and
// paints everything itself; it repaints about twelve times a second while it is
// shown, and every repaint moves the waves.
class MyProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit MyProgressBar(QWidget *parent = nullptr);

    // Not limited to the range: a value above the maximum shows a full shape
    // and the number as it is.
    void setValue(int value);
    int value() const { return m_value; }

    void setShape(int shape);
    void setBorderWidth(int border);
    void setOuterColor(const QColor &color);
    void setInnerColor(const QColor &color);
    void setWaveColor(const QColor &color);

    // Current phase shift of the waves in radians; each repaint moves it on.
    double offset() const { return m_offset; }
    // The animation timer runs only while the bar is shown.
    bool isAnimating() const { return m_timerId != 0; }

    static constexpr int FrameInterval = 80; // ms

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The steps of a repaint: water line, the two wave paths (moving the
    // phase on), background shape (its inner part is returned), water, text.
    double waterLevel() const;
    void buildWaves(int w, int h, QPainterPath &waveA, QPainterPath &waveB);
    QPainterPath paintShape(QPainter &painter, int w, int h) const;
    void paintWater(QPainter &painter, const QPainterPath &shape, const QPainterPath &waveA,
                    const QPainterPath &waveB) const;
    void paintText(QPainter &painter);

    void startAnimation();
    void stopAnimation();

    int m_shape;         // 0 rectangle, 1 circle, 2 ellipse
    QColor m_waveColor;  // water
    QColor m_textColor;  // percentage text
    QColor m_outerColor; // fill of the outer shape
    QColor m_innerColor; // fill of the inner shape
    QFont m_font;        // percentage text
    int m_value;
    int m_minValue;
    int m_maxValue;
    int m_density;       // the phase runs through m_density * pi over the width
    double m_amplitude;  // wave height as a fraction of the height
    double m_offset;     // current phase shift of the waves, in radians
    int m_border;        // gap in pixels between the outer and the inner shape

    int m_timerId = 0;
};
