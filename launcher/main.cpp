// Linux launcher: creates the application object, enters `app` and shows its root window.
#include <QApplication>
#include <QWidget>

extern "C" int qalmora_main(int argc, char** argv);
extern "C" QWidget* qalmora_root_window();

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (qalmora_main(argc - 1, argv + 1) != 0 || !qalmora_root_window()) return 1;
    qalmora_root_window()->show();
    return application.exec();
}
