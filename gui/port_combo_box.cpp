/*
 * Draws a combo box whose closed label shows the selected path shortened by ShortPortName to the
 * edit field's width, while the item texts stay whole. The tooltip follows the current index, and
 * the popup widens to its longest entry. DisplayedText measures LabelWidth from the current style
 * on every paint, so a resize or font change needs no stored state.
 */
#include "gui/port_combo_box.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace zuz::gui {

QString ShortPortName(const QString& path, const QFontMetrics& metrics, int width) {
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(path)) return path;
    QString shorter = path;
    // Five characters is the length of "/dev/", so "/dev/pts/0" becomes "pts/0".
    if (shorter.startsWith(QLatin1String("/dev/"))) shorter.remove(0, 5);
    if (fits(shorter)) return shorter;
    const qsizetype slash = shorter.lastIndexOf(QLatin1Char('/'));
    // It cuts only at a slash with text after it, so a trailing slash never leaves an empty name:
    // "serial/by-id/usb-x-if00-port0" becomes "usb-x-if00-port0".
    if (slash >= 0 && slash + 1 < shorter.size()) shorter = shorter.mid(slash + 1);
    if (fits(shorter)) return shorter;
    return metrics.elidedText(shorter, Qt::ElideLeft, width);
}

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    // Index -1, for an empty or cleared list, clears the tooltip.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this](int index) { setToolTip(index >= 0 ? itemText(index) : QString()); });
}

int PortComboBox::LabelWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn with a small margin inside the field.
    return std::max(1, field.width() - 4);
}

QString PortComboBox::DisplayedText() const {
    if (currentIndex() < 0) return {};
    return ShortPortName(currentText(), fontMetrics(), LabelWidth());
}

void PortComboBox::paintEvent(QPaintEvent*) {
    // As QComboBox paints itself, with the shortened text in the label.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = DisplayedText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void PortComboBox::showPopup() {
    // The list as wide as its widest entry (never narrower than the box).
    QAbstractItemView* list = view();
    int needed = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    // Past maxVisibleItems the list scrolls, so the scroll bar's width is added to keep the widest
    // entry from being clipped.
    if (count() > maxVisibleItems()) needed += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(needed);
    QComboBox::showPopup();
}

}  // namespace zuz::gui
