// The port list: a drop-down list of device paths in the narrow place the window's template
// gives it. The closed box shows the selected path shortened to what fits, keeping the end that
// tells ports apart ("/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/0" -> "pts/0", a long by-id name ->
// "…if00-port0"); its tooltip shows the whole path, and the opened list shows whole paths, as
// wide as the longest. The entries' texts, and so the port name the monitor opens, stay whole.
//
// GUI thread only.
#pragma once

#include <QComboBox>

class QFontMetrics;

namespace zuz::gui {

// `path` as it fits in `width` pixels: whole, else without "/dev/", else without its folders,
// else cut at the front with an ellipsis.
QString ShortPortName(const QString& path, const QFontMetrics& metrics, int width);

class PortComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PortComboBox(QWidget* parent = nullptr);

    // What the closed box shows for the selected entry.
    QString DisplayedText() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width of the text area of the closed box.
    int LabelWidth() const;
};

}  // namespace zuz::gui
