// The yardsticks of the start-up benchmark: a bare Qt Widgets window of a
// given size, nothing in it; with --text, one line of text in the program's
// font, so that the font system starts as it must for any window with text.
//   bare_window WIDTH HEIGHT [--text]
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(argc > 2 ? std::atoi(argv[1]) : 800, argc > 2 ? std::atoi(argv[2]) : 600);
  window.setWindowTitle(QStringLiteral("bare"));
  if (argc > 3 && std::strcmp(argv[3], "--text") == 0) {
    auto* label = new QLabel(QStringLiteral("Select an LED light to configure"), &window);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(20);
    label->setFont(font);
    label->move(20, 20);
  }
  window.show();
  return app.exec();
}
