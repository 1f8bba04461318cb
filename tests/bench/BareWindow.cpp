// The yardstick of the start-up benchmark: a bare Qt Widgets window of a
// given size, nothing in it.
//   bare_window WIDTH HEIGHT
#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(argc > 2 ? std::atoi(argv[1]) : 800, argc > 2 ? std::atoi(argv[2]) : 600);
  window.setWindowTitle(QStringLiteral("bare"));
  window.show();
  return app.exec();
}
