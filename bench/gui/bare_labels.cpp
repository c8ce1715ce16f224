// The yardstick for the window's CPU share: a bare Qt window of the 20-panel monitor's size
// with 20 large labels on dark ground in four columns of five, of which one changes its text
// every 50 ms, in turn (the monitor at 20 panels changes one panel per 50 ms poll tick). Nothing
// else: no port, no formatting, no off-screen pictures. bench/window_cpu.sh runs it beside the
// monitor under one X server.
//
//   zuzavadi-bare-labels [SECONDS]     default: until killed
#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (seconds < 0) {
        std::fprintf(stderr, "usage: zuzavadi-bare-labels [SECONDS]\n");
        return 2;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("bare labels"));
    window.setFixedSize(908, 621);  // the monitor's window at 20 panels
    auto* grid = new QGridLayout(&window);
    grid->setSpacing(12);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(42, 42, 42));
    palette.setColor(QPalette::WindowText, QColor(190, 190, 190));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42);  // the panels' value figures
    font.setBold(true);
    std::array<QLabel*, 20> labels{};
    for (int i = 0; i < 20; ++i) {
        labels[i] = new QLabel(QStringLiteral("----"), &window);
        labels[i]->setAutoFillBackground(true);
        labels[i]->setPalette(palette);
        labels[i]->setFont(font);
        labels[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(labels[i], i / 4, i % 4);  // four columns, as the panels
    }

    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const int value = 100000 + (tick * 37) % 20000;
        labels[tick % 20]->setText(QString::number(value / 10000.0, 'f', 4));
        ++tick;
    });
    timer.start(50);
    if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
