/*
 * Keeps a text colour and a background colour for a label and repaints when either is set; while
 * invalid, the palette's text colour and no fill apply.
 */
#pragma once
#include <QColor>
#include <QLabel>

// A static text drawn in colours of its own.
class CColorStaticST : public QLabel
{
    Q_OBJECT
public:
    explicit CColorStaticST(QWidget *parent = nullptr);
    void SetTextColour(const QColor &colour);
    void SetBackColour(const QColor &colour);
    QColor TextColour() const { return m_textColour; }
    QColor BackColour() const { return m_backColour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_textColour;
    QColor m_backColour;
};
