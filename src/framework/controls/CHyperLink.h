#pragma once
#include <QColor>
#include <QLabel>
#include <QTimer>

// A static text that acts as a web link: in the palette's link colour, its visited-link
// colour once visited, red while the mouse is over it, each made darker or lighter where
// it would be hard to read on the window's background; a hand cursor and the address as
// tooltip; a click opens the address in the browser and tells the user when that failed.
class CHyperLink : public QLabel
{
    Q_OBJECT
public:
    enum UnderlineMode { UnderlineNever, UnderlineHover, UnderlineAlways };

    static const QColor kHoverColour;
    // The contrast a text needs against its background to be read easily (WCAG, level AA).
    static constexpr double kMinimumContrast = 4.5;

    explicit CHyperLink(QWidget *parent = nullptr);

    // The address; the control then fits its size to its text.
    void SetUrl(const QString &url);
    QString GetUrl() const { return m_strUrl; }
    void SetUnderline(UnderlineMode mode);
    UnderlineMode GetUnderline() const { return m_underline; }
    void SetVisited(bool visited);
    bool GetVisited() const { return m_bVisited; }
    bool IsHovered() const { return m_bOverControl; }

    QColor CurrentColour() const;
    bool IsUnderlined() const;

    // Opens the address as a click does.
    void FollowLink();

    // The reason a web address could not be opened, by the opener's result code.
    static QString FailureReason(int code);

    // The contrast ratio of two colours (1 to 21), and a colour moved toward black or white
    // until it reaches the minimum contrast on the background (unchanged where it does).
    static double ContrastRatio(const QColor &first, const QColor &second);
    static QColor ReadableOn(const QColor &colour, const QColor &background);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FitToText();
    void CheckHover();
    QFont LinkFont() const;

    QString m_strUrl;
    UnderlineMode m_underline = UnderlineHover;
    bool m_bVisited = false;
    bool m_bOverControl = false;
    QTimer m_hoverTimer;
};
