// A poker table as a Qt 6 Widgets client draws one: a top-level window with
// a 1000 x 700 client area and a one-line QLineEdit centred on the built-in
// layout's bet-input point, holding "999". Each change of the box's text is
// written to the given file (replaced whole, so a reader never sees half of
// it); SIGUSR1 puts "999" back and takes the focus off the box, as a table
// does between hands. The client window's id goes to stdout.
//
//   qt_table <text file> <x> <y> <bet x fraction> <bet y fraction> [title]
#include <QApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void on_usr1(int) {
    const char c = 1;
    (void)!::write(signal_pipe[1], &c, 1);
}

void save(const QString& file, const QString& text) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(text.toUtf8());
    out.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: qt_table <text file> <x> <y> <bet x fraction> <bet y fraction> [title]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const double fx = std::atof(argv[4]), fy = std::atof(argv[5]);
    const QString title = argc > 6 ? QString::fromUtf8(argv[6]) : QStringLiteral("NLH 0.05/0.10 Qt");

    QWidget window;
    window.setWindowTitle(title);
    window.setFixedSize(1000, 700);
    window.setStyleSheet(QStringLiteral("background: #1f5130;"));
    window.setFocusPolicy(Qt::StrongFocus);  // the focus has somewhere to go off the box
    auto* box = new QLineEdit(QStringLiteral("999"), &window);
    box->setStyleSheet(QStringLiteral("background: white; color: black; font-size: 16px;"));
    const int w = 110, h = 24;
    box->setGeometry(int(fx * 1000 - w / 2.0), int(fy * 700 - h / 2.0), w, h);
    QObject::connect(box, &QLineEdit::textChanged, [&](const QString& text) { save(file, text); });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return 1;
    std::signal(SIGUSR1, on_usr1);
    QSocketNotifier reset(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&reset, &QSocketNotifier::activated, [&] {
        char c;
        (void)!::read(signal_pipe[0], &c, 1);
        box->deselect();
        window.setFocus(Qt::OtherFocusReason);
        box->setText(QString());
        box->setText(QStringLiteral("999"));
    });

    window.move(x, y);
    window.show();
    // The client window's id, for the test to find it under a window
    // manager's frame.
    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    save(file, box->text());
    return app.exec();
}
