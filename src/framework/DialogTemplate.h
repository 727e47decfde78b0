#pragma once
#include <QString>
#include <vector>

// The number of the label that a dialog with password fields shows under them while Caps
// Lock is on (CDialog watches the fields for it).
constexpr int kCapsLockWarningId = 1030;

// A dialog described as data: control numbers, kinds, texts, positions and sizes in
// dialog units. The windows build their child controls from it.
enum class ControlKind {
    PushButton,    // an icon button (CButtonST)
    DefPushButton, // the same, the dialog's default button
    PlainButton,   // a plain push button
    CheckBox,      // an automatic check box drawn as an icon button (CButtonST)
    Label,         // static text, left aligned
    LabelCentered, // static text, centred
    ColorLabel,    // centred static text with its own colours (CColorStaticST)
    GroupBox,
    Edit,          // single-line edit
    MultiEdit,     // multi-line edit
    ListBox,
    ComboBox,      // drop-down list
    Icon,          // an icon resource, or the style's question mark (CAppBase::QuestionIconId)
};

namespace CtlStyle {
enum : unsigned {
    None = 0,
    Password = 0x1,
    ReadOnly = 0x2,
    Disabled = 0x4,
    Sorted = 0x8,
    NoPrefix = 0x10,
    Hidden = 0x20,
};
}

namespace DlgStyle {
enum : unsigned {
    None = 0,
    SystemMenu = 0x1,  // close box in the caption
    MinMaxBoxes = 0x2, // minimise and maximise boxes, own taskbar button
};
}

struct ControlTemplate
{
    int id;
    ControlKind kind;
    QString text;
    int x, y, cx, cy;
    unsigned style = CtlStyle::None;
    int icon = 0; // icon resource of an Icon control
    int name = 0; // string of the name a screen reader gives a control with no label of its own
};

struct DialogTemplate
{
    int id;
    QString caption;
    int cx, cy;
    unsigned style;
    std::vector<ControlTemplate> controls;
    // The font the dialog was drawn for: it sets the dialog units and every control's text.
    QString fontFace = QStringLiteral("MS Shell Dlg");
    int fontPoints = 8;
};
