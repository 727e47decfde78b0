/*
 * Checks the resize layout, window placement, the icon button, the coloured static text, the
 * dialog font and the icon lookup, as one Qt Test class run from its own main. Layout is tested on
 * two levels: the pure arithmetic on a vector of rectangles, then the same sharing on real widgets
 * inside a shown window. Tests with a data function run once for each row of its table. The
 * arithmetic tests share one constant table of controls and compare a long series of small size
 * changes with one single change. The widget tests read state both through getters and from
 * grabbed pixels.
 */
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "framework/controls/CResizeCtrl.h"
#include "framework/controls/CResizeLayout.h"
#include "framework/CDialog.h"
#include "framework/IconResources.h"
#include "framework/WindowPlacement.h"
#include "resources/ResourceIds.h"

#include <QAction>
#include <QEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSizeGrip>
#include <QTest>
#include <QWidget>

namespace {

// Each share is the percentage of a change in client size that goes to that edge or extent. Left
// and width both draw on the change of width, top and height on the change of height, so each pair
// may add up to at most 100.
struct Shares
{
    int left, top, width, height;
};

// The main window's controls: rectangle in pixels (dialog units times 1.5) and shares.
struct Placed
{
    QRect rect;
    Shares shares;
};

// The table is built on the first call and handed out by reference, so its order is fixed. The
// layout test relies on that: index i names the same control here, in the layout and in its vector
// of rectangles.
const QVector<Placed> &mainWindowControls()
{
    static const QVector<Placed> controls = [] {
        const struct
        {
            int x, y, cx, cy;
            Shares shares;
        } table[] = {
            {8, 138, 380, 177, {0, 0, 100, 100}},
            {7, 121, 381, 209, {0, 0, 100, 100}},
            {279, 317, 99, 12, {0, 100, 100, 0}},
            {231, 317, 47, 12, {0, 100, 0, 0}},
            {127, 335, 251, 12, {0, 100, 100, 0}},
            {10, 335, 116, 12, {0, 100, 0, 0}},
            {8, 17, 287, 104, {0, 0, 100, 0}},
            {7, 7, 381, 117, {0, 0, 100, 0}},
            {7, 329, 381, 34, {0, 100, 100, 0}},
            {301, 31, 47, 12, {100, 0, 0, 0}},
            {301, 83, 85, 14, {100, 0, 0, 0}},
            {7, 128, 371, 10, {0, 0, 100, 0}},
            // Shares the main window does not use, to cover the carried fractions.
            {40, 40, 30, 20, {33, 67, 67, 33}},
            {60, 90, 5, 3, {50, 25, 50, 75}},
            {20, 20, 2, 2, {1, 99, 99, 1}},
        };
        QVector<Placed> result;
        // The products are whole numbers, so halves are cut off: 121 units become 181 pixels, not
        // 181.5. The result is the starting rectangle the tests return to, so only its being the
        // same on each use matters.
        for (const auto &row : table)
            result.append({QRect(row.x * 3 / 2, row.y * 3 / 2, row.cx * 3 / 2, row.cy * 3 / 2), row.shares});
        return result;
    }();
    return controls;
}

// The rectangle one single change of the client size by dx, dy gives.
QRect singleChange(const Placed &placed, int dx, int dy)
{
    // The item is made anew for each call and has been through no earlier change, so no fraction
    // carried from former steps can enter the result. That makes it the yardstick for drift.
    CResizeLayout::Item item;
    item.left = placed.shares.left;
    item.top = placed.shares.top;
    item.width = placed.shares.width;
    item.height = placed.shares.height;
    return CResizeLayout::Move(item, placed.rect, dx, dy, 100);
}

// Position and size are compared, not the right and bottom edges. One pixel is allowed because
// whole-pixel steps with a carried fraction may round differently from one truncated change.
bool withinOnePixel(const QRect &a, const QRect &b)
{
    return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1 && qAbs(a.width() - b.width()) <= 1 &&
           qAbs(a.height() - b.height()) <= 1;
}

// The dynamic property is the only mark that ties the child to its id, and AddControl is expected
// to find the child by it. The parent owns the child, so callers never delete it.
QWidget *addChild(QWidget *parent, int id, const QRect &rect)
{
    auto *child = new QWidget(parent);
    child->setProperty("ctrlId", id);
    child->setGeometry(rect);
    return child;
}

// The result lies between 0 (pure grey, or an empty image) and 255. Taking the maximum means a
// single strongly coloured pixel is enough to show that an icon has not been greyed.
int maxSaturation(const QImage &image)
{
    int result = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result = qMax(result, image.pixelColor(x, y).hsvSaturation());
    return result;
}

// The mask drops the alpha byte, so only red, green and blue must match. The match is exact:
// blended pixels at the edges of letters do not count.
bool hasColour(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

// This specialises a Qt template, so it has to stand outside any namespace and before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(QList<QSize>)

class TestControls : public QObject
{
    Q_OBJECT

private slots:
    // The layout arithmetic.
    void layoutSingleChange_data();
    // Qt Test calls the private slots in declared order. A slot ending in _data is not a test
    // itself: it runs first and fills the table for the slot of the same name, so the two names
    // must stay in step.
    void layoutSingleChange();
    void layoutStepsComeBackExactly_data();
    void layoutStepsComeBackExactly();
    void layoutShortfallIsGivenBack_data();
    void layoutShortfallIsGivenBack();

    // The layout object on a real window.
    void addControlChecks_data();
    void addControlChecks();
    void windowLayout();

    // Where a window goes on a screen.
    void placementKeepsTheFrameOnTheScreen_data();
    void placementKeepsTheFrameOnTheScreen();
    void placementFindsTheScreenOfARectangle();

    // The icon button and the coloured text.
    void checkBoxIcons();
    void toggleBeforeClicked_data();
    void toggleBeforeClicked();
    void buttonTriggersItsAction_data();
    void buttonTriggersItsAction();
    void untickAsksFirst_data();
    void untickAsksFirst();
    void pushButtonIcons();
    void disabledButtonGreysIcon();
    void longCaptionIsDrawnSlightlyNarrower();
    void colourStatic();

    // The dialog font.
    void dialogFontAndUnits();

    // The icon resources.
    void iconsLoad_data();
    void iconsLoad();
    void unknownIcons();
};

void TestControls::layoutSingleChange_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("change");
    QTest::addColumn<QRect>("expected"); // from QRect(10, 20, 30, 40)

    QTest::newRow("no share keeps everything") << 0 << 0 << 0 << 0 << QSize(50, 30) << QRect(10, 20, 30, 40);
    QTest::newRow("left share moves right") << 100 << 0 << 0 << 0 << QSize(50, 30) << QRect(60, 20, 30, 40);
    QTest::newRow("top share moves down") << 0 << 100 << 0 << 0 << QSize(50, 30) << QRect(10, 50, 30, 40);
    QTest::newRow("width share stretches") << 0 << 0 << 100 << 0 << QSize(50, 30) << QRect(10, 20, 80, 40);
    QTest::newRow("height share stretches") << 0 << 0 << 0 << 100 << QSize(50, 30) << QRect(10, 20, 30, 70);
    QTest::newRow("editor takes both") << 0 << 0 << 100 << 100 << QSize(120, 80) << QRect(10, 20, 150, 120);
    QTest::newRow("bottom row ignores width") << 0 << 100 << 0 << 0 << QSize(50, 0) << QRect(10, 20, 30, 40);
    // Half of 51 is 25.5 and is cut to 25 for each part: left goes from 10 to 35 and width from 30
    // to 55. The right edge ends at 90, one short of the full 91, until a later change makes up
    // the fraction.
    QTest::newRow("half and half") << 50 << 0 << 50 << 0 << QSize(51, 0) << QRect(35, 20, 55, 40);
    // 33 percent of -10 is -3.3 and counts as -3, 67 percent is -6.7 and counts as -6, giving x 7
    // and height 34. Rounding down would give 6 and 33 instead.
    QTest::newRow("shrink truncates toward 0") << 33 << 0 << 0 << 67 << QSize(-10, -10) << QRect(7, 20, 30, 34);
    QTest::newRow("shrink to nothing") << 0 << 0 << 100 << 100 << QSize(-30, -40) << QRect(10, 20, 0, 0);
}

void TestControls::layoutSingleChange()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, change);
    QFETCH(QRect, expected);

    CResizeLayout layout;
    // Add answers the index of the new item, here the first one. The rectangles passed to Resize
    // are matched to items by that index, so both must be added in the same order.
    QCOMPARE(layout.Add(left, top, width, height), 0);
    // The starting size has to be set before the first Resize, because each change is measured
    // from the size known so far.
    layout.SetClientSize(QSize(400, 300));
    QVector<QRect> rects{QRect(10, 20, 30, 40)};
    // The same size again is no change: Resize reports false and must leave the rectangles
    // untouched.
    QVERIFY(!layout.Resize(QSize(400, 300), rects));
    QCOMPARE(rects.first(), QRect(10, 20, 30, 40));
    QVERIFY(layout.Resize(QSize(400, 300) + change, rects));
    QCOMPARE(rects.first(), expected);
    QCOMPARE(layout.ClientSize(), QSize(400, 300) + change);
}

void TestControls::layoutStepsComeBackExactly_data()
{
    QTest::addColumn<QList<QSize>>("sizes"); // visited in turn, from and back to 600x540

    // The sign of the step chooses the loop's end condition, so one lambda walks both up and down.
    // Height follows as nine tenths of the width, which keeps 600 wide at 540 high; a vertical
    // walk holds the width at 600.
    auto walk = [](int first, int last, int step, bool vertical) {
        QList<QSize> sizes;
        for (int value = first; step > 0 ? value <= last : value >= last; value += step)
            sizes.append(vertical ? QSize(600, value) : QSize(value, value * 9 / 10));
        return sizes;
    };
    QTest::newRow("grow by 1 and back") << walk(601, 700, 1, false) + walk(699, 600, -1, false);
    // The ends are chosen to be hit exactly: 607 plus 13 steps of 7 is 698, and 696 minus 32 steps
    // of 3 is 600. A different step needs new ends, or the walk stops short of the design size.
    QTest::newRow("grow by 7 and back by 3") << walk(607, 698, 7, false) + walk(696, 600, -3, false);
    QTest::newRow("only taller") << walk(541, 560, 1, true) + walk(558, 540, -3, true);
    // At these sizes many controls would have a negative width or height. The walk down ends at 5,
    // drops to 0 by 0, climbs to 596 and finishes in single steps, so the whole shortfall has to
    // be paid back on the way.
    QTest::newRow("far below design and back") << walk(593, 5, -7, false) + QList<QSize>{QSize(3, 1), QSize(0, 0)} +
                                                      walk(11, 600, 13, false) + walk(598, 600, 1, false);

    // The fixed seed makes the walks repeatable, so a failing row can be run again.
    QRandomGenerator random(20240611);
    for (int walkNo = 0; walkNo < 4; ++walkNo) {
        QList<QSize> sizes;
        QSize size(600, 540);
        for (int i = 0; i < 300; ++i) {
            // The upper bound is exclusive, so each step lies between -9 and 9 in both directions.
            size += QSize(random.bounded(-9, 10), random.bounded(-9, 10));
            // A client area cannot be smaller than nothing, so the walk is held at zero.
            size = size.expandedTo(QSize(0, 0));
            sizes.append(size);
        }
        // The closing jump to the design size is what lets the test demand the exact starting
        // rectangles at the end.
        sizes.append(QSize(600, 540));
        QTest::addRow("random walk %d", walkNo) << sizes;
    }
}

void TestControls::layoutStepsComeBackExactly()
{
    QFETCH(QList<QSize>, sizes);
    const QSize design(600, 540);
    // Guards the table itself: a row that does not end at the design size would make the final
    // comparison meaningless.
    QCOMPARE(sizes.last(), design);

    CResizeLayout layout;
    QVector<QRect> rects;
    for (const Placed &placed : mainWindowControls()) {
        QVERIFY(layout.Add(placed.shares.left, placed.shares.top, placed.shares.width, placed.shares.height) >= 0);
        rects.append(placed.rect);
    }
    layout.SetClientSize(design);

    // The same rectangles go through all the steps, so errors would add up. With a share of 50 and
    // growth by 1, each step is worth half a pixel; if the halves were dropped, 100 steps would
    // move nothing instead of 50 pixels.
    for (const QSize &size : std::as_const(sizes)) {
        layout.Resize(size, rects);
        // The change is taken from the design size, not from the previous step, since it is
        // compared with one single change from the start.
        const QSize change = size - design;
        for (int i = 0; i < rects.size(); ++i) {
            const QRect once = singleChange(mainWindowControls().at(i), change.width(), change.height());
            if (!withinOnePixel(rects.at(i), once))
                QFAIL(qPrintable(
                    QStringLiteral("control %1 drifted at %2x%3").arg(i).arg(size.width()).arg(size.height())));
        }
    }
    // Back at the design size, no tolerance applies: each carried fraction and each shortfall must
    // have cancelled out.
    for (int i = 0; i < rects.size(); ++i)
        QCOMPARE(rects.at(i), mainWindowControls().at(i).rect);
}

void TestControls::layoutShortfallIsGivenBack_data()
{
    QTest::addColumn<int>("share");
    QTest::addColumn<QList<int>>("changes"); // of the client width, one after another
    QTest::addColumn<QList<int>>("widths");  // of a control 10 wide, after each

    // A control 10 wide loses 25 and shows 0 with 15 still owed; 5 more make it 20. Growth by 20
    // only settles that debt, so the width stays 0, and the next steps of 10, 10 and 5 show as 10,
    // 20 and 25.
    QTest::newRow("full share") << 100 << QList<int>{-25, -5, 20, 10, 10, 5} << QList<int>{0, 0, 0, 10, 20, 25};
    QTest::newRow("half share") << 50 << QList<int>{-30, 30} << QList<int>{0, 10};
    // Shortfall and fraction work together here. After -21, -3, 1 and 3 the debt is just settled
    // at width 0; half of 19 is 9.5, of which 9 show, and half of the last 1 completes the tenth
    // pixel.
    QTest::newRow("half share, odd steps") << 50 << QList<int>{-21, -3, 1, 3, 19, 1} << QList<int>{0, 0, 0, 0, 9, 10};
    // 33 percent of -50 twice is -33, which leaves 23 owed. Growth by 70 is worth 23.1 and only
    // just clears it; 30 more bring 9.9, and with the carried 0.1 the width is 10 again.
    QTest::newRow("third share") << 33 << QList<int>{-50, -50, 70, 30} << QList<int>{0, 0, 0, 10};
}

void TestControls::layoutShortfallIsGivenBack()
{
    QFETCH(int, share);
    QFETCH(QList<int>, changes);
    QFETCH(QList<int>, widths);

    CResizeLayout layout;
    QCOMPARE(layout.Add(0, 0, share, 0), 0);
    layout.SetClientSize(QSize(100, 100));
    QVector<QRect> rects{QRect(5, 5, 10, 10)};
    int clientWidth = 100;
    for (int i = 0; i < changes.size(); ++i) {
        clientWidth += changes.at(i);
        // Resize reports true whenever the client size differs, even in steps where the control
        // stays at width 0.
        QVERIFY(layout.Resize(QSize(clientWidth, 100), rects));
        QCOMPARE(rects.first().width(), widths.at(i));
        QCOMPARE(rects.first().height(), 10);
        QCOMPARE(rects.first().topLeft(), QPoint(5, 5));
    }
}

void TestControls::addControlChecks_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("editor") << Ctl::Editor << 0 << 0 << 100 << 100 << true;
    QTest::newRow("all to position") << Ctl::Editor << 100 << 100 << 0 << 0 << true;
    // A pair of shares may reach the full 100 exactly; the rows further down show that 101 is
    // refused.
    QTest::newRow("split") << Ctl::Editor << 40 << 60 << 60 << 40 << true;
    QTest::newRow("negative share") << Ctl::Editor << -1 << 0 << 0 << 0 << false;
    QTest::newRow("share above scale") << Ctl::Editor << 0 << 0 << 0 << 101 << false;
    QTest::newRow("left and width over scale") << Ctl::Editor << 50 << 0 << 51 << 0 << false;
    QTest::newRow("top and height over scale") << Ctl::Editor << 0 << 100 << 0 << 1 << false;
    QTest::newRow("no such control") << 1234 << 0 << 0 << 0 << 0 << false;
    // The id 2000 exists, but on a child of the editor, so the search must not go deeper than the
    // window's own children.
    QTest::newRow("not a direct child") << 2000 << 0 << 0 << 0 << 0 << false;
}

void TestControls::addControlChecks()
{
    QFETCH(int, id);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, accepted);

    QWidget window;
    QWidget *editor = addChild(&window, Ctl::Editor, QRect(10, 10, 100, 100));
    addChild(editor, 2000, QRect(1, 1, 5, 5)); // a control of the editor, not of the window
    window.setFixedSize(300, 200);

    CResizeCtrl resize;
    // Without an attached window there is nothing to search, so even a valid id with valid shares
    // is refused.
    QCOMPARE(resize.AddControl(Ctl::Editor, 0, 0, 0, 0), false); // not attached yet
    // The 100 is the whole that shares are measured against, which is why the row with a share of
    // 101 is refused.
    QVERIFY(resize.Attach(&window, true, 100));
    QCOMPARE(resize.AddControl(id, left, top, width, height), accepted);
    // A refusal must leave no half-made entry behind in the layout.
    QCOMPARE(resize.Layout().Count(), accepted ? 1 : 0);

    // A refused control stays where it is.
    window.resize(400, 300);
    // The window was resized while hidden. Qt delivers the pending resize event before the window
    // appears, so the layout acts now. Reaching 400 by 300 also shows that attaching lifted the
    // fixed size of 300 by 200.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), QSize(400, 300));
    // The window grows by exactly 100 each way, so a share in percent equals its gain in pixels.
    // The split row 40, 60, 60, 40 takes the editor from (10, 10, 100, 100) to (50, 70, 160, 140).
    QCOMPARE(editor->geometry(),
             accepted ? QRect(10 + left, 10 + top, 100 + width, 100 + height) : QRect(10, 10, 100, 100));
}

void TestControls::windowLayout()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("layout"));
    const QSize design(480, 360);
    const QRect editorRect(10, 30, 400, 250), buttonRect(420, 30, 50, 20), fieldRect(60, 300, 350, 20),
        closeRect(10, 300, 45, 20);
    QWidget *editor = addChild(&window, Ctl::Editor, editorRect);
    QWidget *button = addChild(&window, Ctl::Open, buttonRect);
    QWidget *field = addChild(&window, Ctl::FindText, fieldRect);
    QWidget *close = addChild(&window, Ctl::Close, closeRect);
    window.setFixedSize(design); // as our dialogs are created

    CResizeCtrl resize;
    QVERIFY(resize.Attach(&window, true, 100));
    QVERIFY(resize.AddControl(Ctl::Editor, 0, 0, 100, 100));
    QVERIFY(resize.AddControl(Ctl::Open, 100, 0, 0, 0));
    QVERIFY(resize.AddControl(Ctl::FindText, 0, 100, 100, 0));
    QVERIFY(resize.AddControl(Ctl::Close, 0, 100, 0, 0));
    // Called while the window still has its design size, which becomes the lower limit; the next
    // checks show that the upper limit is gone.
    resize.LockMinimumSize();
    resize.ShowGrip(true);

    QCOMPARE(window.minimumSize(), design);
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(resize.Grip() && resize.Grip()->isVisible());

    // Expected rectangles are worked out from the design size each time, so drift from earlier
    // steps would show. The size is polled because the window system may apply it late. A failing
    // comparison leaves only this lambda, not the test function.
    auto checkAt = [&](const QSize &size) {
        const QSize change = size - design;
        QTRY_COMPARE(window.size(), size);
        QCOMPARE(editor->geometry(), editorRect.adjusted(0, 0, change.width(), change.height()));
        QCOMPARE(button->geometry(), buttonRect.translated(change.width(), 0));
        QCOMPARE(field->geometry(), fieldRect.translated(0, change.height()).adjusted(0, 0, change.width(), 0));
        QCOMPARE(close->geometry(), closeRect.translated(0, change.height()));
        QCOMPARE(resize.Grip()->geometry().bottomRight(), window.rect().bottomRight());
    };

    window.resize(560, 430);
    checkAt(QSize(560, 430));

    // The window stops at its design size; the controls are back where they began.
    window.resize(300, 200);
    checkAt(design);

    // Twelve resizes in a row without waiting: 12 steps of 7 and 3 add up to 84 and 36. However
    // the resize events arrive, the end result has to be the same.
    for (int step = 1; step <= 12; ++step)
        window.resize(design + QSize(step * 7, step * 3));
    checkAt(design + QSize(84, 36));
    for (int step = 1; step <= 12; ++step)
        window.resize(design + QSize(84 - step * 7, 36 - step * 3));
    checkAt(design);

    // On a screen too small for it the window may be smaller than its design size: the
    // controls with shares of the size give up the room, and get it back exactly.
    const QSize room = design - QSize(40, 30);
    // Only the limit in force drops to 440 by 330. The design size stays remembered as the locked
    // size, so it can be restored later.
    resize.FitMinimumSize(room);
    QCOMPARE(window.minimumSize(), room);
    QCOMPARE(resize.LockedSize(), design);
    window.resize(300, 200);
    checkAt(room);
    // More room than needed does not raise the limit above the design size, and the window, still
    // at 440 by 330, has to grow back to it without a resize call here.
    resize.FitMinimumSize(QSize(2000, 2000));
    QCOMPARE(window.minimumSize(), design);
    checkAt(design);

    // Stopped, the layout leaves the controls alone.
    QVERIFY(resize.Enable(false));
    window.resize(600, 400);
    QTRY_COMPARE(window.size(), QSize(600, 400));
    // The previous step ended at the design size, so the editor must still have its first
    // rectangle although the window is now larger.
    QCOMPARE(editor->geometry(), editorRect);

    resize.ShowGrip(false);
    // Hiding keeps the grip object alive; Grip() is still used after ShowGrip(false).
    QVERIFY(!resize.Grip()->isVisible());
}

void TestControls::placementKeepsTheFrameOnTheScreen_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    // A title bar of 24 pixels and a border of 1 on a free area of 800 x 500 (a screen of
    // 1600 x 1000 at scale factor 2).
    const QMargins frame(1, 24, 1, 1);
    const QRect area(0, 0, 800, 500);
    QTest::newRow("fits") << QRect(100, 100, 400, 300) << frame << area << QRect(100, 100, 400, 300);
    // The client top goes to 24 to leave room for the title bar, and the height is cut to 500 - 24
    // - 1 = 475. The width already fits, since 107 + 593 + 1 is below 800, so x and width stay.
    QTest::newRow("too high, title bar above the screen")
        << QRect(107, -50, 593, 601) << frame << area << QRect(107, 24, 593, 475);
    // The size fits, so only the position changes: x becomes 800 - 1 - 400 = 399 and y becomes 500
    // - 1 - 300 = 199.
    QTest::newRow("past the right and bottom edges")
        << QRect(700, 450, 400, 300) << frame << area << QRect(399, 199, 400, 300);
    QTest::newRow("past the left and top edges")
        << QRect(-300, -200, 400, 300) << frame << area << QRect(1, 24, 400, 300);
    QTest::newRow("larger than the screen both ways")
        << QRect(0, 0, 1000, 700) << frame << area << QRect(1, 24, 798, 475);
    // The free area need not start at 0. Its corner (1600, 32) plus the frame's 1 and 24 gives
    // (1601, 56).
    QTest::newRow("second screen below a panel")
        << QRect(1500, 0, 400, 300) << frame << QRect(1600, 32, 1280, 992) << QRect(1601, 56, 400, 300);
    QTest::newRow("frame not known yet") << QRect(-10, -10, 900, 600) << QMargins() << area << QRect(0, 0, 800, 500);
    // The frame alone is larger than the area, so the room would be negative; it is held at 0 by
    // 0, while the position still leaves space for the frame's left and top.
    QTest::newRow("area smaller than the frame")
        << QRect(50, 50, 400, 300) << frame << QRect(0, 0, 1, 10) << QRect(1, 24, 0, 0);
}

void TestControls::placementKeepsTheFrameOnTheScreen()
{
    QFETCH(QRect, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    const QRect fitted = WindowPlacement::Fit(client, frame, available);
    QCOMPARE(fitted, placed);
    // An empty result comes from an area too small for the frame, where the frame cannot lie
    // inside it, so these two rules apply only to the other rows.
    if (!fitted.isEmpty()) {
        QVERIFY(available.contains(fitted.marginsAdded(frame)));
        // Fitting may shrink a window to the room there is, but never enlarges it.
        QCOMPARE(fitted.size(), WindowPlacement::Room(frame, available).boundedTo(client.size()));
    }
}

void TestControls::placementFindsTheScreenOfARectangle()
{
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    QCOMPARE(WindowPlacement::BestArea(QRect(10, 10, 100, 100), screens), 0);
    // The rectangle spans x 1500 to 1900: 100 pixels lie on the first screen and 300 on the
    // second, so the larger overlap wins.
    QCOMPARE(WindowPlacement::BestArea(QRect(1500, 100, 400, 300), screens), 1); // mostly on the second
    // -1 means that no screen is touched at all; an empty list gives the same answer. Callers have
    // to handle it before using it as an index.
    QCOMPARE(WindowPlacement::BestArea(QRect(20000, 20000, 1000, 1000), screens), -1);
    QCOMPARE(WindowPlacement::BestArea(QRect(10, 10, 100, 100), {}), -1);
}

void TestControls::checkBoxIcons()
{
    CButtonST button;
    button.SetCheckBoxMode(true);
    // For a check box the first icon stands for ticked and the second for unticked.
    button.SetIcons(Ico::Abort, Ico::Unticked);
    button.resize(40, 24);
    QVERIFY(button.IsCheckBox());
    QCOMPARE(button.GetCheck(), 0);
    QCOMPARE(button.ShownIcon(), Ico::Unticked);

    // Reads back what is really painted. The two icons are told apart by whether red or green
    // prevails at the centre, so this depends on the artwork of these icons.
    auto centre = [&button] {
        const QImage image = button.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QColor unticked = centre();
    QVERIFY2(unticked.green() > unticked.red(), qPrintable(unticked.name()));

    // A value other than 0 or 1 is accepted and stored as 1, so GetCheck can be compared with 1.
    button.SetCheckState(5);
    QCOMPARE(button.GetCheck(), 1);
    QCOMPARE(button.ShownIcon(), Ico::Abort);
    const QColor ticked = centre();
    QVERIFY2(ticked.red() > ticked.green(), qPrintable(ticked.name()));

    // Hovering a check box does not change its icon.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.ShownIcon(), Ico::Abort);

    button.SetCheckState(0, false);
    QCOMPARE(button.GetCheck(), 0);
    QCOMPARE(button.ShownIcon(), Ico::Unticked);
}

void TestControls::toggleBeforeClicked_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse") << QStringLiteral("mouse");
    QTest::newRow("space key") << QStringLiteral("space");
    QTest::newRow("mnemonic") << QStringLiteral("mnemonic");
}

void TestControls::toggleBeforeClicked()
{
    QFETCH(QString, how);

    QWidget window;
    auto *other = new CButtonST(&window);
    other->setText(QStringLiteral("&Open"));
    other->setGeometry(10, 10, 100, 24);
    auto *button = new CButtonST(&window);
    button->SetCheckBoxMode(true);
    button->SetIcons(Ico::Abort, Ico::Unticked);
    button->setText(QStringLiteral("&Remember last folder"));
    button->setGeometry(10, 40, 160, 24);
    // The trailing blank is deliberate test data: the tip has to come back unchanged, not trimmed.
    const QString tip = QStringLiteral("Remember and reopen the last used folder ");
    button->SetTipText(tip);
    QCOMPARE(button->toolTip(), tip);

    QList<int> seen;
    // The state is recorded inside the click handler. A first entry of 1 therefore proves that the
    // box was toggled before the command arrived, as handlers that read GetCheck need.
    connect(button, &QAbstractButton::clicked, button, [&seen, button] { seen.append(button->GetCheck()); });
    int otherClicks = 0;
    connect(other, &QAbstractButton::clicked, other, [&otherClicks] { ++otherClicks; });

    window.show();
    window.activateWindow();
    // Key focus and mnemonics work only in an active window, so the key rows would fail without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto press = [&] {
        if (how == QLatin1String("mouse")) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == QLatin1String("space")) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            // The key goes to the window, not the button, so it has to be matched to the mnemonic
            // R. The other button has O and must stay unclicked.
            QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
        }
    };
    // A mnemonic presses the button for a moment before the click arrives.
    press();
    QTRY_COMPARE(seen, QList<int>{1});
    press();
    QTRY_COMPARE(seen, (QList<int>{1, 0}));
    QCOMPARE(otherClicks, 0);

    // Setting the state is no command.
    button->SetCheckState(1);
    QCOMPARE(seen.size(), 2);
}

void TestControls::buttonTriggersItsAction_data()
{
    QTest::addColumn<bool>("checkBox");
    QTest::addColumn<int>("confirm"); // a check box's answer to the untick: -1 none asked
    QTest::addColumn<bool>("ticked"); // after the click on a ticked box
    QTest::newRow("push button") << false << -1 << false;
    QTest::newRow("check box") << true << -1 << false;
    QTest::newRow("check box, untick confirmed") << true << 1 << false;
    QTest::newRow("check box, untick refused") << true << 0 << true;
}

// A button bound to an action: its click triggers the action once, the action's enabled
// state is the button's, and a check box's tick and the action's stay one, a refused
// untick included.
void TestControls::buttonTriggersItsAction()
{
    QFETCH(bool, checkBox);
    QFETCH(int, confirm);
    QFETCH(bool, ticked);
    QWidget window;
    auto *button = new CButtonST(&window);
    button->SetCheckBoxMode(checkBox);
    // The row value -1 leaves the confirmation unset, which is a different case from one that
    // answers no.
    if (confirm >= 0)
        button->SetUntickConfirmation([confirm] { return confirm == 1; });
    if (checkBox)
        button->SetCheckState(1);
    QAction action(&window);
    // The box is ticked before it is bound, so the checks that follow show that the action takes
    // over both checkability and the tick from the button.
    button->SetAction(&action);
    QCOMPARE(button->Action(), &action);
    QCOMPARE(action.isCheckable(), checkBox);
    QCOMPARE(action.isChecked(), checkBox);
    QList<bool> triggered; // the action's checked state as each trigger sees it
    connect(&action, &QAction::triggered, &window, [&triggered](bool checked) { triggered.append(checked); });

    button->click();
    // One entry proves that the click triggered the action once, and its value proves that a
    // refused untick was already undone by then: that row records true.
    QCOMPARE(triggered, QList<bool>{ticked});
    QCOMPARE(action.isChecked(), ticked);
    QCOMPARE(button->GetCheck() == 1, ticked);

    // Off, neither the button nor the action runs; on again, both do.
    action.setEnabled(false);
    QVERIFY(!button->isEnabled());
    button->click();
    action.trigger();
    QCOMPARE(triggered.size(), 1);
    action.setEnabled(true);
    QVERIFY(button->isEnabled());
    // Triggering the action directly takes the same path as a click, including the question before
    // an untick. The resulting tick differs from row to row, so only the agreement of button and
    // action is checked.
    action.trigger();
    QCOMPARE(triggered.size(), 2);
    QCOMPARE(button->GetCheck() == 1, action.isChecked());
}

void TestControls::untickAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("refused") << false;
    QTest::newRow("confirmed") << true;
}

// A box that asks before it is unticked asks on the change of state, by a click or by a
// bare toggle alike; a refusal ticks it again before the command arrives, so that the
// command and every receiver of toggled() find it ticked. Ticking it, and setting the
// state from code, ask nothing.
void TestControls::untickAsksFirst()
{
    QFETCH(bool, answer);
    CButtonST button;
    button.SetCheckBoxMode(true);
    button.resize(40, 24);
    button.show();
    int asked = 0;
    button.SetUntickConfirmation([&asked, answer] {
        ++asked;
        return answer;
    });
    QList<int> commands;
    QList<int> toggles; // the state each later receiver of toggled() finds
    connect(&button, &QAbstractButton::clicked, &button, [&commands, &button] { commands.append(button.GetCheck()); });
    // Qt calls receivers in the order they were connected. This one is connected after the
    // confirmation was set, so it sees the state left by anything that reacted earlier.
    connect(&button, &QAbstractButton::toggled, &button, [&toggles, &button] { toggles.append(button.GetCheck()); });
    const int after = answer ? 0 : 1;

    button.SetCheckState(1);
    QCOMPARE(asked, 0);
    // Ticking the box from code may itself have been recorded; only what the click causes is of
    // interest.
    toggles.clear();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(button.GetCheck(), after);
    QCOMPARE(commands, QList<int>{after});
    // The number of signals is left open, because a refusal changes the state twice; what counts
    // is that each recorded state is the final one.
    QVERIFY(!toggles.isEmpty());
    for (int state : std::as_const(toggles))
        QCOMPARE(state, after);

    // After a confirmed untick this ticks the box again; after a refusal it is already ticked.
    // Either way the next toggle is an untick and has to ask.
    button.SetCheckState(1);
    toggles.clear();
    button.toggle();
    QCOMPARE(asked, 2);
    QCOMPARE(button.GetCheck(), after);
    QCOMPARE(toggles.last(), after);
    QCOMPARE(commands.size(), 1); // a toggle is no click

    button.SetCheckState(1);
    button.SetCheckState(0);
    QCOMPARE(button.GetCheck(), 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(button.GetCheck(), 1);
    // Still 2: neither the untick from code nor the click that ticks the box asked anything.
    QCOMPARE(asked, 2);
}

void TestControls::pushButtonIcons()
{
    CButtonST button;
    button.setText(QStringLiteral("&Save"));
    // On a push button the first icon is for the pressed or hovered state and the second for rest,
    // unlike the ticked and unticked pair of a check box.
    button.SetIcons(Ico::SaveChanges, Ico::DontSave);
    QCOMPARE(button.FirstIcon(), Ico::SaveChanges);
    QCOMPARE(button.SecondIcon(), Ico::DontSave);
    QVERIFY(!button.IsCheckBox());
    QCOMPARE(button.ShownIcon(), Ico::DontSave);

    button.setDown(true);
    QCOMPARE(button.ShownIcon(), Ico::SaveChanges);
    button.setDown(false);
    QCOMPARE(button.ShownIcon(), Ico::DontSave);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.ShownIcon(), Ico::SaveChanges);
    button.setEnabled(false);
    // Being disabled outranks hovering: the pointer has not left, yet the resting icon is shown.
    QCOMPARE(button.ShownIcon(), Ico::DontSave);
    button.setEnabled(true);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QCOMPARE(button.ShownIcon(), Ico::DontSave);

    button.SetIcons(Ico::Ok);
    // With a single icon there is no second one to change to, so it serves for rest and pressed
    // alike.
    QCOMPARE(button.ShownIcon(), Ico::Ok);
    button.setDown(true);
    QCOMPARE(button.ShownIcon(), Ico::Ok);

    // Room for the icon and the caption.
    const QSize hint = button.sizeHint();
    // The caption is measured without its ampersand, which marks the mnemonic and is not drawn.
    // The 16 is the icon's width.
    QVERIFY(hint.width() >= 16 + button.fontMetrics().horizontalAdvance(QStringLiteral("Save")));
    QVERIFY(hint.height() >= 16);
}

void TestControls::disabledButtonGreysIcon()
{
    CButtonST button;
    button.SetIcons(Ico::Exit);
    button.resize(40, 24);
    // Saturation runs from 0 to 255. The wide gap between the limits 150 and 80 leaves space for
    // smoothing and for the colours of the style's own background.
    QVERIFY(maxSaturation(button.grab().toImage()) > 150);
    button.setEnabled(false);
    QVERIFY(maxSaturation(button.grab().toImage()) < 80);
}

void TestControls::longCaptionIsDrawnSlightlyNarrower()
{
    CButtonST button;
    button.SetIcons(Ico::Rename);
    button.setText(QStringLiteral("&Umbenennen"));
    button.resize(400, 20);
    const int natural = button.fontMetrics().horizontalAdvance(QStringLiteral("Umbenennen"));
    // Wide enough: the caption in its own width, so the overflow tells the room beside the icon.
    const int besideIcon = 400 - (natural - button.CaptionOverflow());
    QVERIFY(button.CaptionOverflow() < 0);

    // The narrowest button that still shows the whole caption.
    int width = 400;
    // Tries one pixel less each time and keeps the last width without overflow. The button is left
    // one step too narrow when the loop ends, so its size is set again afterwards.
    while (width > 0) {
        button.resize(width - 1, 20);
        if (button.CaptionOverflow() > 0)
            break;
        --width;
    }
    button.resize(width, 20);
    const int room = width - besideIcon;
    // If the caption were cut as soon as it no longer fits at natural width, this room would equal
    // the natural width; being smaller proves that the letters are drawn narrower first.
    QVERIFY2(room < natural, "the caption is drawn narrower before it is cut");
    QFont semiCondensed = button.font();
    semiCondensed.setStretch(QFont::SemiCondensed);
    // Measured with a real semi-condensed version of the same font, not with a fixed factor. The
    // one pixel allowed below covers rounding of text widths.
    const int narrowest = QFontMetrics(semiCondensed, &button).horizontalAdvance(QStringLiteral("Umbenennen"));
    QVERIFY2(room >= narrowest - 1, "but no narrower than a semi-condensed cut of its font");
}

void TestControls::dialogFontAndUnits()
{
    // The templates' "MS Shell Dlg" 8 stands for Liberation Sans (Arial's widths), whose
    // units at 96 dpi are those of the Windows dialog font: 6 by 13 pixels.
    CDialog dialog(DialogTemplate{999, QString(), 100, 40, DlgStyle::None, {
        {1, ControlKind::Label, QStringLiteral("Repeat the password"), 5, 5, 72, 8},
    }});
    // The font and the label are read from the dialog below, so it has to be built first.
    dialog.EnsureCreated();
    // QFontInfo names the font really in use, while the font object itself would only repeat the
    // family that was asked for.
    const QString family = QFontInfo(dialog.font()).family();
    QVERIFY2(family == QLatin1String("Liberation Sans") || family == QLatin1String("Arial"), qPrintable(family));
    QCOMPARE(dialog.font().pointSize(), 8);
    QCOMPARE(CDialog::BaseUnits(dialog.font()), QSize(6, 13));

    // The controls take the dialog's font; a static text of 8 units holds one whole line.
    QWidget *label = dialog.GetDlgItem(1);
    QCOMPARE(label->font(), dialog.font());
    // A vertical dialog unit is an eighth of the base height, so 8 units are 13 pixels here; the
    // label's text must not need more than that.
    QVERIFY(label->sizeHint().height() <= label->height());
}

void TestControls::colourStatic()
{
    CColorStaticST label;
    QFont heavy = label.font();
    // Thick strokes make sure that some pixels carry the pure text colour. With thin letters,
    // smoothing could blend them all with the background and the exact search would find none.
    heavy.setWeight(QFont::Black);
    label.setFont(heavy);
    label.setText(QStringLiteral("Bank & Co"));
    label.resize(200, 24);
    label.SetTextColour(QColor(255, 255, 0));
    label.SetBackColour(QColor(0, 0, 0));
    QCOMPARE(label.TextColour(), QColor(255, 255, 0));
    QCOMPARE(label.BackColour(), QColor(0, 0, 0));

    QImage image = label.grab().toImage();
    QCOMPARE(image.pixel(0, 0) & 0xffffff, 0x000000u);
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1) & 0xffffff, 0x000000u);
    QVERIFY(hasColour(image, qRgb(255, 255, 0)));
    // Centred: the text keeps away from both ends.
    for (int y = 0; y < image.height(); ++y) {
        QCOMPARE(image.pixel(2, y) & 0xffffff, 0x000000u);
        QCOMPARE(image.pixel(image.width() - 3, y) & 0xffffff, 0x000000u);
    }

    label.SetBackColour(QColor(0, 0, 255));
    label.SetTextColour(QColor(255, 255, 255));
    image = label.grab().toImage();
    QCOMPARE(image.pixel(0, 0) & 0xffffff, 0x0000ffu);
    QVERIFY(hasColour(image, qRgb(255, 255, 255)));
    // The former text colour must be gone completely, which shows that the new colours replace the
    // old ones on the next paint.
    QVERIFY(!hasColour(image, qRgb(255, 255, 0)));
}

void TestControls::iconsLoad_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("128") << Ico::Program;
    // The row is named after the id, so a failure tells directly which icon is at fault.
    for (int id = 152; id <= 181; ++id)
        QTest::addRow("%d", id) << id;
}

void TestControls::iconsLoad()
{
    QFETCH(int, id);
    QVERIFY(IconResources::Exists(id));
    const QIcon icon = IconResources::Icon(id);
    QVERIFY(!icon.isNull());
    for (int size : {16, 32}) {
        // The ratio 1.0 makes the pixmap's real pixels equal the requested size, whatever the
        // scale factor of the screen.
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        // Guards against icons that load but are blank: at least an eighth of the pixels must be
        // more than half opaque, 32 of 256 at size 16 and 128 of 1024 at size 32.
        QVERIFY2(opaque >= size * size / 8, qPrintable(QStringLiteral("%1 px: %2 opaque").arg(size).arg(opaque)));
    }
}

void TestControls::unknownIcons()
{
    // 151 and 182 lie just outside the run of ids from 152 to 181, so an off-by-one in the range
    // would show here.
    for (int id : {0, -1, 151, 182}) {
        QVERIFY(!IconResources::Exists(id));
        QVERIFY(IconResources::Icon(id).isNull());
    }
    CButtonST button;
    button.SetIcons(999); // no such icon
    button.resize(40, 24);
    // Grabbing makes the button paint itself, so this runs the drawing code with an id that has no
    // icon behind it.
    QVERIFY(!button.grab().isNull());
}

// Supplies main with an application object, which the widgets here need. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
