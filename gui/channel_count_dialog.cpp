/*
 * Runs the start-up dialog that asks how many channel panels to show. Ten radio buttons are built
 * from kRadios, and their positions in radios_ are the entry indices that ChannelCountForEntry
 * maps to counts. DoDataExchange copies the chosen index between selected_ and the ticks.
 * MakeTickedTheTabStop makes the ticked button the only tab stop each time a tick changes. accept
 * reads the ticks into count_, reject sets count_ to 2, and Run returns count_ once exec ends.
 */
#include "gui/channel_count_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "gui/dialog_units.h"
#include "gui/main_window.h"  // IDOK, IDCANCEL, kChannelCounts

namespace zuz::gui {
namespace {

struct RadioRow {
    int id;
    const char* text;
    int x, y, cx;
};
constexpr RadioRow kRadios[] = {
    {1010, "2 x 通道", 30, 36, 44},   {1011, "4 x 通道", 30, 54, 44},
    {1012, "6 x 通道", 30, 72, 44},   {1013, "8 x 通道", 30, 90, 44},
    {1014, "9 x 通道", 30, 108, 44},  {1015, "10 x 通道", 102, 36, 52},
    {1016, "12 x 通道", 102, 54, 52}, {1017, "15 x 通道", 102, 72, 52},
    {1018, "16 x 通道", 102, 90, 52}, {1019, "20 x 通道", 102, 108, 52},
};

}  // namespace

unsigned ChannelCountForEntry(int entry) {
    // Any index outside kChannelCounts gives 2, including the -1 that DoDataExchange leaves when
    // no button is ticked.
    if (entry < 0 || entry >= int(std::size(kChannelCounts))) return 2;
    return kChannelCounts[entry];
}

ChannelCountDialog::ChannelCountDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("132"));
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont(8));
    const DialogUnits u = UnitsOf(font());
    // Sizes are in dialog units of the dialog font. With the default base width of 8 pixels,
    // X(184) = 184 * 8 / 4 = 368 pixels.
    setFixedSize(u.X(184), u.Y(184));

    auto* group = new QGroupBox(QStringLiteral("显示界面通道数量"), this);
    group->setObjectName(QStringLiteral("1009"));
    group->setGeometry(u.Rect(12, 12, 155, 156));

    // The buttons are children of the dialog (as in the template), not of the group box, so
    // one exclusive group ties them together.
    auto* buttons = new QButtonGroup(this);
    for (std::size_t i = 0; i < std::size(kRadios); ++i) {
        const RadioRow& row = kRadios[i];
        auto* radio = new QRadioButton(QString::fromUtf8(row.text), this);
        radio->setObjectName(QString::number(row.id));
        radio->setGeometry(u.Rect(row.x, row.y, row.cx, 10));
        radio->setAccessibleName(radio->text());
        // The button group id, the radios_ slot and the selected_ value all use the same index i.
        buttons->addButton(radio, int(i));
        radios_[i] = radio;
    }
    // The choices are one tab stop, entered at the ticked one; Qt's arrow keys move the tick
    // with the focus within the exclusive group.
    connect(buttons, &QButtonGroup::buttonToggled, this, [this] { MakeTickedTheTabStop(); });
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QString::number(IDOK));
    ok->setGeometry(u.Rect(26, 138, 50, 18));
    ok->setDefault(true);
    ok->setAccessibleName(ok->text());
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QString::number(IDCANCEL));
    cancel->setGeometry(u.Rect(98, 138, 50, 18));
    cancel->setAutoDefault(false);
    cancel->setAccessibleName(cancel->text());
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    // The tick must be set before the tab stop is chosen, because MakeTickedTheTabStop reads
    // isChecked.
    DoDataExchange(true);
    MakeTickedTheTabStop();
    ok->setFocus();
}

void ChannelCountDialog::TickCount(unsigned count) {
    for (int entry = 0; entry < int(radios_.size()); ++entry) {
        // The first entry whose count matches is ticked. If no entry matches, selected_ and the
        // ticks stay unchanged.
        if (ChannelCountForEntry(entry) != count) continue;
        selected_ = entry;
        DoDataExchange(true);
        MakeTickedTheTabStop();
        return;
    }
}

unsigned ChannelCountDialog::Run() {
    // The result of exec is not used. count_ has already been set by accept or reject, and Escape
    // and the close box also go through reject.
    exec();
    return count_;
}

void ChannelCountDialog::MakeTickedTheTabStop() {
    bool anyTicked = false;
    for (QRadioButton* radio : radios_) anyTicked |= radio->isChecked();
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        // With none ticked the first choice is the stop.
        const bool stop = anyTicked ? radios_[i]->isChecked() : i == 0;
        // ClickFocus keeps a button reachable by mouse but leaves it out of the Tab order.
        radios_[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void ChannelCountDialog::DoDataExchange(bool toControls) {
    if (toControls) {
        for (std::size_t i = 0; i < radios_.size(); ++i)
            radios_[i]->setChecked(int(i) == selected_);
        return;
    }
    // If several buttons were ticked, the last one wins. If none is ticked, selected_ stays -1.
    selected_ = -1;
    for (std::size_t i = 0; i < radios_.size(); ++i)
        if (radios_[i]->isChecked()) selected_ = int(i);
}

void ChannelCountDialog::accept() {
    DoDataExchange(false);
    count_ = ChannelCountForEntry(selected_);
    QDialog::accept();
}

void ChannelCountDialog::reject() {
    // Cancel gives 2 whatever is ticked, and selected_ is left as it was.
    count_ = 2;
    QDialog::reject();
}

}  // namespace zuz::gui
