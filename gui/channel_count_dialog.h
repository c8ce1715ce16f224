// The channel-count dialog, run once by the monitor window during its initialisation: ten
// radio buttons "2 x 通道" ... "20 x 通道". OK (or Enter) gives the ticked entry's count;
// Cancel, Escape and the close box give 2. The buttons are one tab stop, entered at the ticked
// one, and the arrow keys move the tick with the focus.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <array>

class QRadioButton;

namespace zuz::gui {

// Channel count for a selected entry of the radio group; 2 for anything else.
unsigned ChannelCountForEntry(int entry);

class ChannelCountDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChannelCountDialog(QWidget* parent = nullptr);

    // Ticks the entry of `count` instead of "2 x 通道" (the count chosen in the last run);
    // a count that is no entry changes nothing. Call before Run.
    void TickCount(unsigned count);
    // Runs the dialog modally and gives the channel count chosen.
    unsigned Run();
    // The count as the dialog ended (2 until it ends).
    unsigned ChannelCount() const { return count_; }

    // The selected entry: the ticked radio button's index, -1 when none is ticked.
    int SelectedEntry() const { return selected_; }
    QRadioButton* Radio(int entry) const { return radios_[std::size_t(entry)]; }

    void accept() override;
    void reject() override;

private:
    // Radio group -> selected_ (toControls false) or back.
    void DoDataExchange(bool toControls);
    // Only the ticked choice takes the focus from Tab and Shift+Tab.
    void MakeTickedTheTabStop();

    int selected_ = 0;
    unsigned count_ = 2;
    std::array<QRadioButton*, 10> radios_{};
};

}  // namespace zuz::gui
